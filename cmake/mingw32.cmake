# 32-bit Windows (i686), the kit's designed target.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CDKIT_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

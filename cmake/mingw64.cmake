# 64-bit Windows (x86_64): the same sources; its programs run under wine64.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CDKIT_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

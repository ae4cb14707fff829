# Windows with mingw-w64, included by mingw32.cmake and mingw64.cmake once
# they have named the target triple in CDKIT_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
# The posix threading flavour: the kit uses std::mutex and std::thread.
set(CMAKE_C_COMPILER ${CDKIT_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CDKIT_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${CDKIT_MINGW_TRIPLE}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CDKIT_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# No runtime libraries of the compiler beside the programs and the manager.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
# GCC 12 of mingw-w64 reports overflows and overlaps inside the standard
# library's own inline code (std::vector growth, std::string and char_traits
# copies) that are not there. The Linux builds keep these checks on the same
# sources.
set(CMAKE_CXX_FLAGS_INIT "-Wno-array-bounds -Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread")

# The Windows package: `cpack` in a Windows build folder makes
# cdkit-VERSION-windows.zip:
#   ARCH/bin       the seven programs
#   ARCH/manager   WNASPI32.DLL and WNASPI32.txt, which says when to copy it
#                  beside the programs
#   README.md
# ARCH is this build's x86_64 or i686. CDKIT_WINDOWS_OTHER_BIN may name the
# bin folder of the other Windows build (mingw32 beside mingw64), whose
# programs and manager then go into the same package under its ARCH.
set(CDKIT_WINDOWS_OTHER_BIN "" CACHE PATH "bin folder of the other Windows build, packed beside this one")

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(arch x86_64)
  set(other_arch i686)
else()
  set(arch i686)
  set(other_arch x86_64)
endif()

set(CDKIT_PROGRAMS discbrowser rawgrab subdecode trackprobe barcodeprobe mcnprobe leadininspector drivetwin)
foreach(program ${CDKIT_PROGRAMS})
  install(TARGETS ${program} RUNTIME DESTINATION ${arch}/bin)
endforeach()
install(TARGETS wnaspi32 RUNTIME DESTINATION ${arch}/manager)
install(FILES packaging/windows/WNASPI32.txt DESTINATION ${arch}/manager)

if(CDKIT_WINDOWS_OTHER_BIN)
  foreach(program ${CDKIT_PROGRAMS})
    install(PROGRAMS ${CDKIT_WINDOWS_OTHER_BIN}/${program}.exe DESTINATION ${other_arch}/bin)
  endforeach()
  install(PROGRAMS ${CDKIT_WINDOWS_OTHER_BIN}/WNASPI32.DLL DESTINATION ${other_arch}/manager)
  install(FILES packaging/windows/WNASPI32.txt DESTINATION ${other_arch}/manager)
endif()

install(FILES README.md DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cdkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cdkit-${PROJECT_VERSION}-windows)
include(CPack)

# The Windows package: `cpack` in a Windows build folder makes
# cdkit-VERSION-windows.zip:
#   ARCH/bin       the seven programs
#   ARCH/manager   WNASPI32.DLL and WNASPI32.txt, which says when to copy it
#                  beside the programs
#   README.md, CHANGELOG.md, LICENSE
#   manual         a text page per program and the kit's overview, laid out
#                  from the manual pages by mandoc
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

install(FILES README.md CHANGELOG.md LICENSE DESTINATION .)

find_program(CDKIT_MANDOC mandoc REQUIRED)
set(text_pages "")
foreach(page ${CDKIT_PROGRAMS} cdkit)
  set(source ${CDKIT_PAGE_DIR}/${page}.1)
  if(page STREQUAL "cdkit")
    set(source ${CDKIT_PAGE_DIR}/${page}.7)
  endif()
  set(text ${CMAKE_BINARY_DIR}/manual/${page}.txt)
  add_custom_command(OUTPUT ${text}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/manual
                     COMMAND ${CMAKE_COMMAND} -DPAGE=${source} -DTEXT=${text} -P ${PROJECT_SOURCE_DIR}/cmake/page-text.cmake
                     DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/page-text.cmake VERBATIM)
  list(APPEND text_pages ${text})
endforeach()
add_custom_target(text_pages ALL DEPENDS ${text_pages})
install(FILES ${text_pages} DESTINATION manual)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME cdkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME cdkit-${PROJECT_VERSION}-windows)
include(CPack)

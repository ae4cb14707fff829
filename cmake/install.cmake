# What `cmake --install BUILD --prefix P` puts where (GNU layout):
#   P/bin                       the seven programs, and vdrive on Linux
#   P/LIBDIR/cdkit              the manager library, libwnaspi32.so, which the
#                               programs load from there (see install-dirs.cmake)
#   P/LIBDIR, P/include         libscsi_transport.a with the static libraries it
#                               needs, and its header
#   P/LIBDIR/cmake/cdkit        the CMake package: find_package(cdkit) gives
#                               cdkit::scsi_transport
#   P/LIBDIR/pkgconfig/cdkit.pc the same for pkg-config
#   P/share/cdkit/samples       the sample disc and its drive file
#   P/share/man, P/share/doc    the manual pages and the README
include(CMakePackageConfigHelpers)

set(CDKIT_PROGRAMS discbrowser rawgrab subdecode trackprobe barcodeprobe mcnprobe leadininspector drivetwin)
foreach(program ${CDKIT_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The drive server (Linux only).
if(TARGET vdrive)
  install(TARGETS vdrive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

if(TARGET wnaspi32)
  install(TARGETS wnaspi32 LIBRARY DESTINATION ${CDKIT_MANAGER_INSTALL_DIR})
endif()

# The library and, in link order, the static libraries behind it. Installed
# under names of the kit's own, so that they never clash with another
# package's libplatform.a.
set(CDKIT_LIBRARY_TARGETS scsi_transport)
foreach(target platform platform_sg virtual_drive)
  if(TARGET ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${target} PROPERTIES OUTPUT_NAME cdkit_${target})
    endif()
    list(APPEND CDKIT_LIBRARY_TARGETS ${target})
  endif()
endforeach()
install(TARGETS ${CDKIT_LIBRARY_TARGETS} EXPORT cdkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY libs/scsi_transport/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(CDKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cdkit)
install(EXPORT cdkitTargets NAMESPACE cdkit:: DESTINATION ${CDKIT_CMAKE_DIR})
configure_package_config_file(cmake/cdkitConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfig.cmake
                              INSTALL_DESTINATION ${CDKIT_CMAKE_DIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/cdkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfigVersion.cmake
        DESTINATION ${CDKIT_CMAKE_DIR})

# pkg-config: the prefix is found from the .pc file's own place, so that the
# file holds wherever --prefix puts it.
set(CDKIT_PC_LIBS "")
foreach(target ${CDKIT_LIBRARY_TARGETS})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(name ${target} OUTPUT_NAME)
    if(NOT name)
      set(name ${target})
    endif()
    string(APPEND CDKIT_PC_LIBS " -l${name}")
  endif()
endforeach()
if(NOT WIN32)
  string(APPEND CDKIT_PC_LIBS " -pthread")
  if(CMAKE_DL_LIBS)
    string(APPEND CDKIT_PC_LIBS " -l${CMAKE_DL_LIBS}")
  endif()
endif()
file(RELATIVE_PATH CDKIT_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" CDKIT_PC_TO_PREFIX "${CDKIT_PC_TO_PREFIX}")
configure_file(cmake/cdkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cdkit.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cdkit.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The sample disc: the drive file names its cue sheet, and the cue sheet its
# two track files, relative to their own folder, so the four stay together.
install(FILES samples/sample.drive samples/sample.cue samples/sample-data.iso samples/sample-audio.bin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cdkit/samples)

# The manual pages, compressed as the system's manual keeps them.
set(CDKIT_COMPRESSED_PAGES "")
foreach(section 1 5 7 8)
  file(GLOB pages CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/man/*.${section})
  foreach(page ${pages})
    get_filename_component(name ${page} NAME)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.gz)
    add_custom_command(OUTPUT ${compressed}
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
                       COMMAND gzip -9n -c ${page} > ${compressed}
                       DEPENDS ${page} VERBATIM)
    list(APPEND CDKIT_COMPRESSED_PAGES ${compressed})
    install(FILES ${compressed} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  endforeach()
endforeach()
add_custom_target(manual_pages ALL DEPENDS ${CDKIT_COMPRESSED_PAGES})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})

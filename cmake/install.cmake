# What `cmake --install BUILD --prefix P` puts where (GNU layout, LIBDIR the
# multiarch folder lib/TRIPLET where the system has one), in two components,
# the two Debian packages of packaging.cmake:
#   tools (cdkit)
#     P/bin                       the programs, and vdrive on Linux
#     P/LIBDIR/cdkit              the manager library, libwnaspi32.so, which the
#                                 programs load from there (see install-dirs.cmake),
#                                 and libcdkit-core.so, the code the programs
#                                 share (see shared-code.cmake)
#     P/share/cdkit/samples       the sample disc and its drive file
#     P/share/man, P/share/doc    the manual pages of sections 1, 5, 7 and 8,
#                                 the README, the changes and the license
#   dev (libcdkit-dev)
#     P/LIBDIR, P/include         libscsi_transport.a with the static libraries it
#                                 needs, and libcdkit_image_devices.a with the
#                                 virtual drive (stripped of debug information by
#                                 --strip), and their headers
#     P/LIBDIR/cmake/cdkit        the CMake package: find_package(cdkit) gives
#                                 cdkit::scsi_transport, and cdkit::image_devices
#                                 for a program that serves disc images
#     P/LIBDIR/pkgconfig          the same for pkg-config: cdkit.pc and
#                                 cdkit-images.pc
#     P/share/man/man3            scsi_transport(3)
include(CMakePackageConfigHelpers)

set(CDKIT_PROGRAMS discbrowser rawgrab subdecode trackprobe barcodeprobe mcnprobe leadininspector drivetwin)
foreach(program ${CDKIT_PROGRAMS})
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
  endif()
endforeach()

# The drive server (Linux only).
if(TARGET vdrive)
  install(TARGETS vdrive RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

if(TARGET wnaspi32)
  install(TARGETS wnaspi32 LIBRARY DESTINATION ${CDKIT_MANAGER_INSTALL_DIR} COMPONENT tools)
endif()
# The code the programs share (shared-code.cmake), private to them as well.
if(TARGET cdkit_core)
  install(TARGETS cdkit_core LIBRARY DESTINATION ${CDKIT_MANAGER_INSTALL_DIR} COMPONENT tools)
endif()

# The library and, in link order, the static libraries behind it. Installed
# under names of the kit's own, so that they never clash with another
# package's libplatform.a.
set(CDKIT_LIBRARY_TARGETS scsi_transport)
foreach(target mmc image_devices platform platform_sg virtual_drive)
  if(TARGET ${target})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      set_target_properties(${target} PROPERTIES OUTPUT_NAME cdkit_${target})
    endif()
    list(APPEND CDKIT_LIBRARY_TARGETS ${target})
  endif()
endforeach()
install(TARGETS ${CDKIT_LIBRARY_TARGETS} EXPORT cdkitTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY libs/scsi_transport/include/ libs/image_devices/include/ libs/mmc/include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# An install with --strip (CPack's too) strips the static libraries of their
# debug information as it strips the programs; their symbols stay for linking.
set(CDKIT_ARCHIVES "")
foreach(target ${CDKIT_LIBRARY_TARGETS})
  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "INTERFACE_LIBRARY")
    list(APPEND CDKIT_ARCHIVES "${CMAKE_INSTALL_LIBDIR}/$<TARGET_FILE_NAME:${target}>")
  endif()
endforeach()
if(CMAKE_STRIP)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      foreach(archive ${CDKIT_ARCHIVES})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${archive}\"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
          message(FATAL_ERROR \"cannot strip \${archive}\")
        endif()
      endforeach()
    endif()" COMPONENT dev)
endif()

set(CDKIT_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/cdkit)
install(EXPORT cdkitTargets NAMESPACE cdkit:: DESTINATION ${CDKIT_CMAKE_DIR} COMPONENT dev)
configure_package_config_file(cmake/cdkitConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfig.cmake
                              INSTALL_DESTINATION ${CDKIT_CMAKE_DIR} PATH_VARS CDKIT_MANAGER_INSTALL_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/cdkitConfigVersion.cmake
                                 COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/cdkitConfigVersion.cmake
        DESTINATION ${CDKIT_CMAKE_DIR} COMPONENT dev)

# pkg-config: the prefix is found from the .pc file's own place, so that the
# file holds wherever --prefix puts it. cdkit.pc is the transport alone;
# cdkit-images.pc adds image_devices and the virtual drive behind it, for a
# program that calls image_devices::serveImages().
function(cdkit_pc_libs variable)
  set(libs "")
  foreach(target ${ARGN})
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(name ${target} OUTPUT_NAME)
      if(NOT name)
        set(name ${target})
      endif()
      string(APPEND libs " -l${name}")
    endif()
  endforeach()
  set(${variable} "${libs}" PARENT_SCOPE)
endfunction()
cdkit_pc_libs(CDKIT_PC_LIBS scsi_transport platform platform_sg)
cdkit_pc_libs(CDKIT_IMAGES_PC_LIBS image_devices virtual_drive)
if(NOT WIN32)
  # The installed manager's folder on the program's run path: the loader's
  # last search, the library path, then finds it wherever the kit lies.
  set(manager_dir "\${prefix}/${CDKIT_MANAGER_INSTALL_DIR}")
  if(IS_ABSOLUTE "${CDKIT_MANAGER_INSTALL_DIR}")
    set(manager_dir "${CDKIT_MANAGER_INSTALL_DIR}")
  endif()
  string(APPEND CDKIT_PC_LIBS " -Wl,-rpath,${manager_dir}")
  string(APPEND CDKIT_PC_LIBS " -pthread")
  if(CMAKE_DL_LIBS)
    string(APPEND CDKIT_PC_LIBS " -l${CMAKE_DL_LIBS}")
  endif()
endif()
file(RELATIVE_PATH CDKIT_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" CDKIT_PC_TO_PREFIX "${CDKIT_PC_TO_PREFIX}")
configure_file(cmake/cdkit.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cdkit.pc @ONLY)
configure_file(cmake/cdkit-images.pc.in ${CMAKE_CURRENT_BINARY_DIR}/cdkit-images.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/cdkit.pc ${CMAKE_CURRENT_BINARY_DIR}/cdkit-images.pc
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# The sample disc: the drive file names its cue sheet, and the cue sheet its
# two track files, relative to their own folder, so the four stay together.
install(FILES samples/sample.drive samples/sample.cue samples/sample-data.iso samples/sample-audio.bin
        DESTINATION ${CMAKE_INSTALL_DATADIR}/cdkit/samples COMPONENT tools)

# The manual pages (manual-pages.cmake), compressed as the system's manual
# keeps them: the library's page goes with the library.
foreach(page ${CDKIT_PAGES})
  get_filename_component(name ${page} NAME)
  string(REGEX REPLACE ".*\\." "" section ${name})
  set(component tools)
  if(section STREQUAL "3")
    set(component dev)
  endif()
  install(FILES ${CDKIT_PAGE_DIR}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
# The installed README is a user's: what each program does, where the
# samples and the pages are (the tree's README.md is the developers').
install(FILES packaging/README.installed.md DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME README.md COMPONENT tools)
install(FILES CHANGELOG.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)

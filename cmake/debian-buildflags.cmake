# Hardening as a Debian build: with CDKIT_DEBIAN_BUILDFLAGS on (the deb
# preset, which tests/install/check-deb packages from), the flags that
# dpkg-buildflags gives with DEB_BUILD_MAINT_OPTIONS=hardening=+all are added
# to every compile and link line: fortified functions (_FORTIFY_SOURCE), the
# stack protector, RELRO, BIND_NOW and PIE. The programs parse images and
# drive answers that may be hostile.
option(CDKIT_DEBIAN_BUILDFLAGS "Compile and link with dpkg-buildflags' flags, all hardening on" OFF)
if(NOT CDKIT_DEBIAN_BUILDFLAGS)
  return()
endif()
find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
foreach(kind CPPFLAGS CFLAGS CXXFLAGS LDFLAGS)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all ${DPKG_BUILDFLAGS} --get ${kind}
                  OUTPUT_VARIABLE CDKIT_DEB_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endforeach()
message(STATUS "dpkg-buildflags: ${CDKIT_DEB_CPPFLAGS} ${CDKIT_DEB_CXXFLAGS} | ${CDKIT_DEB_LDFLAGS}")
string(APPEND CMAKE_C_FLAGS " ${CDKIT_DEB_CPPFLAGS} ${CDKIT_DEB_CFLAGS}")
string(APPEND CMAKE_CXX_FLAGS " ${CDKIT_DEB_CPPFLAGS} ${CDKIT_DEB_CXXFLAGS}")
foreach(kind EXE SHARED MODULE)
  string(APPEND CMAKE_${kind}_LINKER_FLAGS " ${CDKIT_DEB_LDFLAGS}")
endforeach()

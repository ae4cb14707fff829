# Where an installed kit puts its files (GNU layout), and where the programs'
# loader looks for the manager library relative to the running program.
# Libraries go into the system's multiarch folder (lib/x86_64-linux-gnu on
# Debian) where it has one, as Debian's packages keep them.
if(NOT WIN32 AND CMAKE_LIBRARY_ARCHITECTURE AND NOT DEFINED CACHE{CMAKE_INSTALL_LIBDIR})
  set(CMAKE_INSTALL_LIBDIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}" CACHE PATH "Object code libraries (lib)")
endif()
include(GNUInstallDirs)

# The manager is a private library of the programs: a folder of its own under
# the library folder, never on the system's library path.
set(CDKIT_MANAGER_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cdkit)

# The manager's folder as seen from the programs' folder: "../lib/cdkit" in
# the usual layout, "../lib/x86_64-linux-gnu/cdkit" with a multiarch one.
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}" OR IS_ABSOLUTE "${CDKIT_MANAGER_INSTALL_DIR}")
  file(RELATIVE_PATH CDKIT_MANAGER_DIR_FROM_PROGRAM
       "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/cdkit")
else()
  file(RELATIVE_PATH CDKIT_MANAGER_DIR_FROM_PROGRAM "/${CMAKE_INSTALL_BINDIR}" "/${CDKIT_MANAGER_INSTALL_DIR}")
endif()

# The code the installed programs share, built once: the transport, the
# platform and the virtual drive (with image_devices, whose serveImages() the
# programs call to serve disc images on the pass-through road) in one private
# shared library, libcdkit-core.so.
# It is installed beside the manager library in LIBDIR/cdkit, never on the
# system's library path; the programs and vdrive find it through their
# RUNPATH, relative to their own folder. Each program carried its own copy
# before, which made the tools package four times its size.
#
# The static libraries stay: libcdkit-dev installs them for programs of one's
# own, the manager library carries its own hidden copy, and the unit tests
# link them, as they reach inside. Windows programs link them as before.
if(NOT WIN32)
  add_library(cdkit_core SHARED
    $<TARGET_OBJECTS:scsi_transport>
    $<TARGET_OBJECTS:image_devices>
    $<TARGET_OBJECTS:platform>
    $<TARGET_OBJECTS:platform_sg>
    $<TARGET_OBJECTS:virtual_drive>)
  set_target_properties(cdkit_core PROPERTIES OUTPUT_NAME cdkit-core)
  foreach(library scsi_transport image_devices platform virtual_drive mmc)
    target_include_directories(cdkit_core INTERFACE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
  endforeach()
  find_package(Threads REQUIRED)
  target_link_libraries(cdkit_core PRIVATE Threads::Threads ${CMAKE_DL_LIBS})
  # The library's calls to its own functions bind inside it, not through the
  # PLT: about two thirds fewer jump slots, each a symbol lookup at its first
  # call, or at every start with BIND_NOW (the package's hardening).
  target_link_options(cdkit_core PRIVATE -Wl,-Bsymbolic-functions)
endif()

# Links the executable program with the code of its library target (and of
# the object libraries named after it): on POSIX their objects and the shared
# code above, elsewhere the library itself with the static libraries behind it.
# Either way the program reaches image_devices/image_devices.h, whose
# serveImages() it calls at start.
function(cdkit_link_program program library)
  if(TARGET cdkit_core)
    foreach(objects ${library} ${ARGN})
      target_sources(${program} PRIVATE $<TARGET_OBJECTS:${objects}>)
    endforeach()
    target_include_directories(${program} PRIVATE $<TARGET_PROPERTY:${library},INTERFACE_INCLUDE_DIRECTORIES>)
    target_link_libraries(${program} PRIVATE cdkit_core)
    set_target_properties(${program} PROPERTIES INSTALL_RPATH "$ORIGIN/${CDKIT_MANAGER_DIR_FROM_PROGRAM}")
  else()
    target_link_libraries(${program} PRIVATE ${library} image_devices)
  endif()
endfunction()

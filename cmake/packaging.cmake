# The Debian packages of the kit: `cpack -G DEB` in the build folder makes
#   cdkit_VERSION_ARCH.deb         the programs, the manager library, the
#                                  sample disc and the manual pages
#   libcdkit-dev_VERSION_ARCH.deb  scsi_transport's header, the static
#                                  libraries, the CMake and pkg-config files
#                                  and scsi_transport(3)
# from the install components tools and dev (install.cmake), under /usr, with
# the dependencies of the programs worked out by dpkg-shlibdeps. Windows
# packages are made elsewhere; this file serves POSIX builds only.
if(WIN32)
  return()
endif()

set(CDKIT_MAINTAINER "cdkit maintainers <maintainers@users.noreply.c-seed-6f9c6079.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME cdkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CDKIT_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CDKIT_MAINTAINER}")
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# cdkit: the tools. FLAC audio tracks of cue sheets are decoded by the FLAC
# library, loaded when the first one is opened: recommended, not required.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME cdkit)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS libflac12)
# CHD images are decoded with zlib, liblzma and libzstd, loaded when the first
# CHD is opened: no link for dpkg-shlibdeps to see, so named here.
get_property(codec_packages GLOBAL PROPERTY CDKIT_CODEC_PACKAGES)
if(codec_packages)
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${codec_packages}")
endif()
# The manager library and libcdkit-core.so are private ones in LIBDIR/cdkit:
# no shlibs entry.
set(CPACK_DEBIAN_TOOLS_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION
"examine CD-ROM drives and discs in raw SCSI/MMC commands
Console programs that send short, fixed series of SCSI/MMC commands to one
CD-ROM drive and print what it answers, byte for byte: a raw ISO 9660 and
Joliet browser with file extraction, a raw sector and sub-channel dumper with
its de-interleaver, a seek and Q sub-channel scanner, bar code and media
catalog number readers, a raw TOC/PMA/ATIP and disc information dumper, and
a capture of a drive and its disc into a drive file that replays it.
Every command of the programs reads; none writes to a drive.
.
Drives are reached by SG_IO (/dev/sr0, /dev/sg0) or through an ASPI-style
manager library that also serves virtual drives built from disc images (ISO,
BIN/CUE, CloneCD) and drive files; vdrive serves the same images as the
kernel's own CD-ROM drives. A sample disc comes with it.")

# libcdkit-dev: the library for programs of one's own.
set(CPACK_DEBIAN_DEV_PACKAGE_NAME libcdkit-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
# Its programs find the manager library that the tools package installs.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "cdkit (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"static library that sends SCSI/MMC commands to CD-ROM drives
scsi_transport is the library of the cdkit programs: one entry, scsiExec,
sends a command descriptor block to the drive a device text names, by SG_IO
on a device node or through an ASPI-style manager library, and a reach
check, a bus scan and READ CD and READ TOC builders stand around it.
.
This package holds its header, the static libraries (with the virtual drive
that serves disc images in-process), a CMake package (find_package(cdkit))
and a pkg-config file, and the manual page scsi_transport(3).")

# Debian's documents of each package: its copyright and changelog.
set(CDKIT_DEBIAN_DOC ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${CDKIT_DEBIAN_DOC})
configure_file(packaging/debian/changelog.in ${CDKIT_DEBIAN_DOC}/changelog @ONLY)
add_custom_command(OUTPUT ${CDKIT_DEBIAN_DOC}/changelog.gz
                   COMMAND gzip -9nkf ${CDKIT_DEBIAN_DOC}/changelog
                   DEPENDS ${CDKIT_DEBIAN_DOC}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CDKIT_DEBIAN_DOC}/changelog.gz)
install(FILES packaging/debian/copyright ${CDKIT_DEBIAN_DOC}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT tools)
install(FILES packaging/debian/copyright ${CDKIT_DEBIAN_DOC}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/libcdkit-dev COMPONENT dev)

include(CPack)

# The Debian package of the kit: `cpack -G DEB` in the build folder makes
# cdkit_VERSION_ARCH.deb, which installs what `cmake --install` does under
# /usr, with its dependencies worked out by dpkg-shlibdeps. Windows packages
# are made elsewhere; this file serves POSIX builds only.
if(WIN32)
  return()
endif()

set(CDKIT_MAINTAINER "cdkit maintainers <maintainers@users.noreply.c-seed-6f9c6079.example>"
    CACHE STRING "The Maintainer field of the Debian package")

set(CPACK_PACKAGE_NAME cdkit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${CDKIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "examine CD-ROM drives and discs in raw SCSI/MMC commands")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CDKIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The manager library is a private one in /usr/lib/cdkit: no shlibs entry.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The long description (the summary above is its first line).
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"Seven console programs that send short, fixed series of SCSI/MMC commands to
one CD-ROM drive and print what it answers, byte for byte: a raw ISO 9660 and
Joliet browser with file extraction, a raw sector and sub-channel dumper with
its de-interleaver, a seek and Q sub-channel scanner, bar code and media
catalog number readers, and a raw TOC/PMA/ATIP and disc information dumper.
Every command reads; none writes to a drive.
.
Drives are reached by SG_IO (/dev/sr0, /dev/sg0) or through an ASPI-style
manager library that also serves virtual drives built from disc images (ISO,
BIN/CUE, CloneCD) and drive files. A sample disc, the static library
scsi_transport with its header, CMake package and pkg-config file come with
it.")

# Debian's documents of the package: its copyright and changelog.
set(CDKIT_DEBIAN_DOC ${CMAKE_CURRENT_BINARY_DIR}/debian-doc)
file(MAKE_DIRECTORY ${CDKIT_DEBIAN_DOC})
configure_file(packaging/debian/changelog.in ${CDKIT_DEBIAN_DOC}/changelog @ONLY)
add_custom_command(OUTPUT ${CDKIT_DEBIAN_DOC}/changelog.gz
                   COMMAND gzip -9nkf ${CDKIT_DEBIAN_DOC}/changelog
                   DEPENDS ${CDKIT_DEBIAN_DOC}/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${CDKIT_DEBIAN_DOC}/changelog.gz)
install(FILES packaging/debian/copyright ${CDKIT_DEBIAN_DOC}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

include(CPack)

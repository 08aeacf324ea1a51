# The Debian package, as technicians install software: `cpack -G DEB` in the
# build folder makes obscuron_VERSION_ARCH.deb from the install rules
# (cmake/install.cmake) under /usr, with the dependencies that
# dpkg-shlibdeps finds for the programs' shared libraries. Before it is packed,
# cmake/deb-staging.cmake gives the staged tree the shape Debian wants
# (compressed man pages and changelog).
set(OBSCURON_MAINTAINER "Obscuron developers <obscuron@example.org>" CACHE STRING
    "The Debian package's maintainer, \"Name <address>\"")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME obscuron)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${OBSCURON_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "service and control tool for DMX512 shutters and DMX-to-DALI converters")
set(CPACK_PACKAGE_DESCRIPTION
    "A technician plugs a USB-to-DMX512 cable into the computer and uses
obscuron, from the command line or from its window, to set shutter levels,
send plain DMX and update device firmware over the DMX line.
.
obscuron-service commissions a line: it finds the devices by their UIDs,
reads and writes their setup, makes one identify itself, gives one a new
UID, addresses the DALI lamps behind a DMX-to-DALI converter, writes their
parameters and sets the converter's DMX-to-DALI patch, with text and JSON
output and a device window.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/deb-staging.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${OBSCURON_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)

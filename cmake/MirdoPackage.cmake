# The Debian package: what `cmake --install` lays out, under /usr. ./package.sh
# makes it from a release build; the package check makes it from whatever tree
# was built (cpack strips the programs either way).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mirdo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CONTACT "MIRDO developers <mirdo@zerva.test>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configurator for serial device servers and CAN gateways")
set(CPACK_PACKAGE_DESCRIPTION
  "MIRDO finds serial device servers and CAN gateways (modules) on the LAN by UDP
broadcast, reads and writes their parameters with AT commands in a grid built
from a command catalog, reaches a single module over a serial port, and
upgrades module firmware over BOOTP and TFTP. mirdo-cli runs the same engine
from scripts; mirdo-sim simulates modules for trying it without hardware.

On installation mirdo and mirdo-cli are given the capability
cap_net_bind_service (with setcap), so that a normal user can bind the BOOTP
and TFTP ports (67, 69) that a firmware upgrade needs.")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# The Qt libraries the programs link are found by dpkg-shlibdeps; Qt's
# plug-ins are loaded at run time and must be listed: the SQLite driver (the
# catalog), the SVG image plug-in (every icon) and the window-system plug-ins.
# setcap (libcap2-bin) is run by the postinst script.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6sql6-sqlite, libqt6svg6, qt6-qpa-plugins, libcap2-bin")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)

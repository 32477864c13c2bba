# The Debian package (`cpack`, run by scripts/package on the release build): the files of the install
# rules under /usr, so that polkit finds the action in /usr/share/polkit-1/actions and the desktop the
# entry and icon under /usr/share (Debian's triggers refresh the desktop and icon caches themselves).

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME veltranex)
set(CPACK_PACKAGE_VENDOR "VeltraneX")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Trading workstation for the Veltrane venue")
# The long description in lines of the width Debian's tools show.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "VeltraneX shows markets, a live order book, candles, the trade tape, the\n"
  "account and an order ticket in one window. Orders are validated, reviewed,\n"
  "signed with a locally sealed agent key and tracked until the venue answers.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(VT_PACKAGE_MAINTAINER "VeltraneX developers <veltranex@localhost>" CACHE STRING
  "The Maintainer field of the Debian package (\"Name <address>\")")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# Beside the libraries the program links: Qt's display plugins (only recommended by Qt's own
# package) and polkit, which must know the action before trading can be unlocked.
set(VT_PACKAGE_DEPENDS "qt6-qpa-plugins, polkitd")
find_program(VT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(VT_FILE file)
if(VT_DPKG_SHLIBDEPS AND VT_FILE)
  # The libraries' packages and versions as dpkg-shlibdeps reads them off the program (cpack finds the
  # programs among the files with `file`).
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "${VT_PACKAGE_DEPENDS}")
else()
  # Debian 12's packages of the libraries the program links.
  string(CONCAT CPACK_DEBIAN_PACKAGE_DEPENDS
    "${VT_PACKAGE_DEPENDS}, libc6, libstdc++6, libgcc-s1, libqt6core6 (>= 6.4), libqt6gui6 (>= 6.4), "
    "libqt6widgets6 (>= 6.4), libqt6svg6 (>= 6.4), libqt6dbus6 (>= 6.4), libqt6network6 (>= 6.4), "
    "libglx0, libopengl0, libboost-json1.81.0, libboost-url1.81.0, libboost-container1.81.0, libssl3, libicu72, "
    "libsecp256k1-1, libsecret-1-0, libglib2.0-0, libqrencode4, libgrpc++1.51, libgrpc29, libprotobuf32, "
    "libabsl20220623, libre2-9, libc-ares2, zlib1g")
endif()
# A Secret Service keeps the trading keys; the desktop's opener starts the browser for the wallet page.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, xdg-utils")

include(CPack)

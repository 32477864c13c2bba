# The Debian package (`cpack`, run by scripts/package on the release build): the files of the install
# rules under /usr, so that polkit finds the action in /usr/share/polkit-1/actions and the desktop the
# entry, icons and metainfo under /usr/share (Debian's triggers refresh the desktop, icon and AppStream
# caches themselves), with the copyright, changelog and manual page Debian's policy asks of a package,
# and beside it veltranex-dbgsym with the program's debug symbols.

# Who answers for the package, and where the project lives: written here once; the package's control
# file, its copyright and changelog, the manual page and the metainfo take them from here.
set(VT_PACKAGE_MAINTAINER "VeltraneX developers <packaging@veltrane.xyz>")
set(VT_PROJECT_URL "https://veltrane.xyz/veltranex/")
# The package revision of this version (the changelog's first entry names the same).
set(VT_PACKAGE_REVISION 1)
set(VT_APPLICATION_ID xyz.veltrane.veltranex)
string(REGEX REPLACE "^.*<([^>]+)>$" "\\1" VT_PACKAGE_CONTACT "${VT_PACKAGE_MAINTAINER}")

include(GNUInstallDirs)
set(VT_PACKAGING_OUT "${PROJECT_BINARY_DIR}/packaging")

# The screenshot the metainfo shows, at the size the screenshot run draws the workspace.
set(VT_SCREENSHOT_WIDTH 1510)
set(VT_SCREENSHOT_HEIGHT 960)
configure_file(${PROJECT_SOURCE_DIR}/packaging/${VT_APPLICATION_ID}.metainfo.xml.in
               ${VT_PACKAGING_OUT}/${VT_APPLICATION_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/veltranex.1 ${VT_PACKAGING_OUT}/veltranex.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog ${VT_PACKAGING_OUT}/changelog.Debian @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${VT_PACKAGING_OUT}/copyright @ONLY)
file(READ ${VT_PACKAGING_OUT}/changelog.Debian vt_changelog)
if(NOT vt_changelog MATCHES "^veltranex \\(${PROJECT_VERSION}-${VT_PACKAGE_REVISION}\\)")
  message(FATAL_ERROR "packaging/changelog's first entry is not veltranex (${PROJECT_VERSION}-${VT_PACKAGE_REVISION})")
endif()

# Compressed as Debian ships them: gzip -9 without the name and time, so that two builds are equal.
find_program(VT_GZIP gzip REQUIRED)
foreach(name IN ITEMS veltranex.1 changelog.Debian)
  add_custom_command(OUTPUT ${VT_PACKAGING_OUT}/${name}.gz
    COMMAND ${VT_GZIP} -9nc ${VT_PACKAGING_OUT}/${name} > ${VT_PACKAGING_OUT}/${name}.gz
    DEPENDS ${VT_PACKAGING_OUT}/${name} VERBATIM)
  list(APPEND vt_packaging_files ${VT_PACKAGING_OUT}/${name}.gz)
endforeach()

# The icon at the sizes of the hicolor theme, rendered from the SVG (librsvg's converter), beside the
# SVG itself for the sizes between.
set(VT_ICON_SIZES 16 22 24 32 48 64 128 256 512)
find_program(VT_RSVG_CONVERT rsvg-convert REQUIRED)
foreach(size IN LISTS VT_ICON_SIZES)
  set(png ${VT_PACKAGING_OUT}/icons/${size}x${size}/veltranex.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VT_PACKAGING_OUT}/icons/${size}x${size}
    COMMAND ${VT_RSVG_CONVERT} --width=${size} --height=${size} --format=png
            --output=${png} ${PROJECT_SOURCE_DIR}/resources/veltranex.svg
    DEPENDS ${PROJECT_SOURCE_DIR}/resources/veltranex.svg VERBATIM)
  list(APPEND vt_packaging_files ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
# Made with the program, so that building it (all scripts/package builds) makes them too.
add_custom_target(veltranex_packaging_files DEPENDS ${vt_packaging_files})
add_dependencies(veltranex veltranex_packaging_files)

install(FILES ${VT_PACKAGING_OUT}/${VT_APPLICATION_ID}.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${VT_PACKAGING_OUT}/veltranex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${VT_PACKAGING_OUT}/copyright ${VT_PACKAGING_OUT}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/veltranex)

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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VT_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${VT_PROJECT_URL}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VT_PACKAGE_REVISION})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The debug symbols go to veltranex-dbgsym (under /usr/lib/debug/.build-id/, found by the build id a
# crash report names); cpack splits them off the unstripped program and strips it itself.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

# Beside the libraries the program links, what it opens while it runs, so that an install without
# recommended packages starts and connects: polkit, which must know the action before trading can be
# unlocked, the system's certificate authorities (the only ones the venue connections trust), the
# fonts the program asks for by name, and the desktop's opener, which starts the browser for the wallet
# page. Qt's display plugins (xcb, offscreen) come with libqt6gui6 itself on Debian 12.
set(VT_PACKAGE_DEPENDS "polkitd, ca-certificates, fonts-dejavu-core, xdg-utils")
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
# A Secret Service keeps the trading keys, on the session bus; on a Wayland desktop Qt's own Wayland
# plugin (without it the program runs through XWayland); and the CJK fonts, only the fallback for coin
# and wallet names in those scripts (a fifth of the install: without them such a name shows boxes).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring, default-dbus-session-bus | dbus-session-bus, qt6-wayland, fonts-noto-cjk")

include(CPack)

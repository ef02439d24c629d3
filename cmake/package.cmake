# `make package`: a Debian package of what the install rules place, made by
# CPack's DEB generator. Its dependencies are worked out by dpkg-shlibdeps
# from the libraries the program links (the window's too, when built),
# plus the usbmux daemon, without which no phone is reached.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE CORVANE_DEB_ARCH
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT CORVANE_DEB_ARCH)
  set(CORVANE_DEB_ARCH amd64)
endif()

# CPack would otherwise build every target (tests and benchmarks too) before
# packaging; `make package` builds first, and the test that packages runs
# after the build.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
# dpkg needs a version that starts with a digit: the project's, never the
# "dev" a build from a changed checkout calls itself.
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# The project, at an address under the reserved .localhost domain: no
# person is invented, and lintian takes a bare "localhost" for a bogus host.
set(CPACK_PACKAGE_CONTACT "Corvane developers <corvane@corvane.localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "rearrange an iPhone's Home Screen from the computer")
# The long description as dpkg shows it, wrapped by hand: CPack keeps the
# lines as they are.
set(CPACK_PACKAGE_DESCRIPTION [=[
Corvane reads an iPhone's Home Screen layout over the usbmux daemon (the
dock, every page, folders, widgets and stacks, icons and the wallpaper),
shows it in an editor served on the loopback address, in the browser or in
a window of its own, and lets the layout be rearranged by hand or
organised by colour, name or App Store category, with undo and redo. It
writes the result back safely: a backup first, then a read-back that says
how closely the phone followed.]=])
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CORVANE_DEB_ARCH})
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS usbmuxd)
set(CPACK_DEBIAN_FILE_NAME corvane_${PROJECT_VERSION}_${CORVANE_DEB_ARCH}.deb)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_IGNORE_FILES /build;/.git/)
# Read by cmake/package_check.cmake when CPack runs.
set(CPACK_CORVANE_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_CORVANE_BINARY_DIR ${CMAKE_BINARY_DIR})
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_SOURCE_DIR}/cmake/package_check.cmake)
include(CPack)

set(CORVANE_PACKAGE_FILE ${CMAKE_BINARY_DIR}/${CPACK_DEBIAN_FILE_NAME})

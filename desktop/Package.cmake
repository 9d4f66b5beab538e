# `cpack -G DEB` (or `make package`): a Debian package of what the install
# rules put in place. CPack rather than a debian/ folder: the install rules
# stay the one list of what is shipped, and the package is built in the
# build tree, where dpkg-buildpackage would write into the source's parent.

set(CPACK_GENERATOR DEB)
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR ${KNOPKA_MAINTAINER_NAME})
set(CPACK_PACKAGE_CONTACT "${KNOPKA_MAINTAINER_NAME} <${KNOPKA_MAINTAINER_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY ${PROJECT_DESCRIPTION})
set(CPACK_PACKAGE_DESCRIPTION
    "A small window of fixed size, captioned \"Своя кнопка\", with three buttons,
Play, Pause and Stop, drawn as pictures. While a mouse button is held on an
available button, its pressed look shows; a click moves the transport state
on, as the controls of a media player would.

Nothing is played: which of the buttons are available is the program's whole
state, and the window is its whole output.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripLikeDebian.cmake)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt draws a native Wayland window only with its Wayland platform plugin.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)

include(CPack)

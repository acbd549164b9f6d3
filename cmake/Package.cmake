# `cpack -G DEB` in the build folder: a Debian package of what `cmake --install` puts in place. Its dependencies
# are the shared libraries the binary and its components link (read by dpkg-shlibdeps) and the runtime parts it loads by name.
# Installing and packaging take what the last build made, without building the tests first: build, then install.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(CPACK_PACKAGE_NAME "vantorelle")
set(CPACK_PACKAGE_VENDOR "Zelvix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Screenshots, pins, recordings and an encrypted clipboard history")
set(CPACK_PACKAGE_CONTACT "${VANTORELLE_SUPPORT_ADDRESS}")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VANTORELLE_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded by name rather than linked: Qt's X11 platform and image plugins, the recognition languages, the helpers
# that open files and mail.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins, tesseract-ocr-eng, tesseract-ocr-ita, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse")
include(CPack)

# What a distribution ships beside the program (licence, copyright, changelog, manual page), and `cpack -G DEB` in
# the build folder: a Debian package of what `cmake --install` puts in place, with its debug symbols in a -dbgsym
# package beside it. Its dependencies are the shared libraries the binary and its components link (read by
# dpkg-shlibdeps) and the runtime parts it loads by name.
# Installing and packaging take what the last build made, without building the tests first: build, then install.
include(GNUInstallDirs)
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY TRUE)
set(VANTORELLE_PACKAGE_VERSION "${PROJECT_VERSION}-${VANTORELLE_BUILD_NUMBER}")
set(doc_dir ${CMAKE_INSTALL_DATADIR}/doc/vantorelle)
set(debian_dir ${CMAKE_BINARY_DIR}/debian)

# Debian keeps a package's changelog and manual pages compressed, without the file's name and time in them.
function(vantorelle_gzip source target)
  execute_process(COMMAND gzip -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip could not compress ${source}")
  endif()
endfunction()

configure_file(${CMAKE_SOURCE_DIR}/resources/debian/copyright.in ${debian_dir}/copyright @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in ${debian_dir}/changelog @ONLY)
vantorelle_gzip(${debian_dir}/changelog ${debian_dir}/changelog.Debian.gz)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/man/vantorelle.1)
vantorelle_gzip(${CMAKE_SOURCE_DIR}/resources/man/vantorelle.1 ${debian_dir}/vantorelle.1.gz)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE ${debian_dir}/copyright ${debian_dir}/changelog.Debian.gz
  DESTINATION ${doc_dir})
install(FILES ${debian_dir}/vantorelle.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/resources/debian/lintian-overrides
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vantorelle)

set(CPACK_PACKAGE_NAME "vantorelle")
set(CPACK_PACKAGE_VENDOR "Zelvix")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "screenshots, pins, recordings and an encrypted clipboard history")
set(CPACK_PACKAGE_DESCRIPTION "Vantorelle is a tray utility for the X11 desktop: captures of an area, a window
or a display to the clipboard and to files, pins that float above all windows,
text and code recognition, scrolling captures, screen recording with system
sound and microphone on separate tracks, trimming and GIF export, an annotation
editor with documents that stay editable, and an encrypted, searchable
clipboard history. English and Italian.")
set(CPACK_PACKAGE_CONTACT "${VANTORELLE_SUPPORT_ADDRESS}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Zelvix <${VANTORELLE_SUPPORT_ADDRESS}>")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
# The symbols go to vantorelle-dbgsym (a .ddeb) instead of away, so a user's crash report can be read.
set(CPACK_STRIP_FILES OFF)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/DebugPackage.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE "${VANTORELLE_BUILD_NUMBER}")
set(CPACK_DEBIAN_PACKAGE_SECTION "graphics")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Loaded by name rather than linked: Qt's X11 platform and image plugins, Qt's translations, the recognition
# languages, the helpers that open files and mail.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-image-formats-plugins, qt6-translations-l10n, tesseract-ocr-eng, tesseract-ocr-ita, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gnome-keyring | kwalletmanager, pulseaudio | pipewire-pulse")
include(CPack)

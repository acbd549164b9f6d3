# Run by cpack once the packages are made (CPACK_POST_BUILD_SCRIPTS): puts the -dbgsym package in the form Debian's
# own debug packages have. cpack 3.25 lists its files in md5sums under the absolute paths of its staging folder, so
# `dpkg --verify` checks nothing of them; it leaves the detached symbols executable, as objcopy wrote them; and the
# package has no documentation folder, where Debian's debug packages link theirs to the package they belong to
# (which they depend on at the exact version). The package is unpacked, mended and packed again in place.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  get_filename_component(folder "${package}" DIRECTORY)
  set(root "${folder}/dbgsym-contents")
  file(REMOVE_RECURSE "${root}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package}" "${root}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not unpack ${package}")
  endif()
  execute_process(COMMAND dpkg-deb --field "${package}" Package Depends
    OUTPUT_VARIABLE fields OUTPUT_STRIP_TRAILING_WHITESPACE)
  string(REGEX MATCH "Package: ([^\n]+)" _ "${fields}")
  set(name "${CMAKE_MATCH_1}")
  string(REGEX MATCH "Depends: ([^ \n]+) \\(=" _ "${fields}")
  set(owner "${CMAKE_MATCH_1}")
  if(NOT name OR NOT owner)
    message(FATAL_ERROR "${package} names no package it belongs to: ${fields}")
  endif()

  file(GLOB_RECURSE symbols LIST_DIRECTORIES false RELATIVE "${root}" "${root}/usr/*")
  list(SORT symbols)
  set(sums "")
  foreach(path IN LISTS symbols)
    file(CHMOD "${root}/${path}" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    file(MD5 "${root}/${path}" sum)
    string(APPEND sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${root}/DEBIAN/md5sums" "${sums}")
  file(CHMOD "${root}/DEBIAN/md5sums" FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  file(MAKE_DIRECTORY "${root}/usr/share/doc")
  file(CREATE_LINK "${owner}" "${root}/usr/share/doc/${name}" SYMBOLIC)

  file(REMOVE "${package}")
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${root}" "${package}"
    OUTPUT_QUIET RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "dpkg-deb could not pack ${package}")
  endif()
  file(REMOVE_RECURSE "${root}")
endforeach()

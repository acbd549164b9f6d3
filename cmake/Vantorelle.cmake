# vantorelle_sources(<out-var> [EXCLUDE file...])
# Every .cpp and .h in the calling folder and in every folder below it, except below a folder that has a
# CMakeLists.txt of its own (that folder makes its own target). A new subfolder needs no CMake change.
function(vantorelle_sources out)
  cmake_parse_arguments(ARG "" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  file(GLOB_RECURSE nested LIST_DIRECTORIES false CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(lists IN LISTS nested)
    get_filename_component(dir ${lists} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${dir}/")
  endforeach()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${excluded})
  endforeach()
  # Fakes for tests (Fake<Name>.h/.cpp) go to the fakes library (vantorelle_fakes_library), not the product's.
  set(fakes ${sources})
  list(FILTER fakes INCLUDE REGEX "/Fake[A-Z][^/]*\\.(h|cpp)$")
  list(REMOVE_ITEM sources ${fakes})
  set(${out} ${sources} PARENT_SCOPE)
  set(${out}_fakes ${fakes} PARENT_SCOPE)
endfunction()

# vantorelle_library(NAME <target> [DEPS ...] [PRIVATE_DEPS ...])
# A static library made of every .cpp and .h in the calling folder and its subfolders (see vantorelle_sources).
function(vantorelle_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  vantorelle_sources(sources)
  if(sources_fakes)
    set_property(GLOBAL APPEND PROPERTY VANTORELLE_FAKE_SOURCES ${sources_fakes})
    set_property(GLOBAL APPEND PROPERTY VANTORELLE_FAKED_LIBRARIES ${ARG_NAME})
  endif()
  set(compiled ${sources})
  list(FILTER compiled INCLUDE REGEX "\\.cpp$")
  if(NOT compiled)
    # Nothing to compile yet: a header-less placeholder that still carries its dependencies.
    add_library(${ARG_NAME} INTERFACE)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    return()
  endif()
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vantorelle_use_pch(${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY VANTORELLE_LIBRARIES ${ARG_NAME})
  set_property(GLOBAL APPEND PROPERTY VANTORELLE_LIBRARY_FOLDERS "${CMAKE_CURRENT_SOURCE_DIR}/")
endfunction()

# vantorelle_module(NAME <name> SOURCES <file...> [DEPS ...])
# A component the program loads on first use (Platform/Modules) instead of at launch: the libraries it links cost
# the idle program nothing until a feature needs them. Its one way in is an extern "C" entry function; everything
# else stays hidden. Installed to <prefix>/lib/<multiarch>/vantorelle (Debian's place for a program's own libraries;
# lib/vantorelle where the compiler names no multiarch folder), and built to the same place in the build tree,
# beside the programs' bin/ folder as in an installation: a program finds its components relative to itself in both.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(VANTORELLE_MODULE_INSTALL_DIR "lib/${CMAKE_LIBRARY_ARCHITECTURE}/vantorelle")
else()
  set(VANTORELLE_MODULE_INSTALL_DIR "lib/vantorelle")
endif()
set(VANTORELLE_MODULE_BUILD_DIR "${CMAKE_BINARY_DIR}/${VANTORELLE_MODULE_INSTALL_DIR}")
function(vantorelle_module)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${ARG_NAME} MODULE ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE VantorelleCommon ${ARG_DEPS})
  set_target_properties(${ARG_NAME} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${VANTORELLE_MODULE_BUILD_DIR}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Everything it needs is linked in, so a missing piece fails the build instead of the first use. A sanitizer
  # build leaves the sanitizer's runtime to the program that loads it.
  if(NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    target_link_options(${ARG_NAME} PRIVATE -Wl,--no-undefined)
  endif()
  install(TARGETS ${ARG_NAME} LIBRARY DESTINATION ${VANTORELLE_MODULE_INSTALL_DIR})
endfunction()

# vantorelle_fakes_library()
# PlatformFakes: every fake the libraries hold for tests (see vantorelle_sources), linked by the tests and the
# benchmark only, so no fake is compiled into the product.
function(vantorelle_fakes_library)
  get_property(sources GLOBAL PROPERTY VANTORELLE_FAKE_SOURCES)
  get_property(libraries GLOBAL PROPERTY VANTORELLE_FAKED_LIBRARIES)
  list(REMOVE_DUPLICATES libraries)
  add_library(PlatformFakes STATIC ${sources})
  target_link_libraries(PlatformFakes PUBLIC ${libraries})
  vantorelle_use_pch(PlatformFakes)
endfunction()

# vantorelle_library_of(<out-var> <source>)
# The library made in the folder holding <source> (the deepest one), or nothing.
function(vantorelle_library_of out source)
  get_property(names GLOBAL PROPERTY VANTORELLE_LIBRARIES)
  get_property(folders GLOBAL PROPERTY VANTORELLE_LIBRARY_FOLDERS)
  set(found "")
  set(found_length 0)
  foreach(name folder IN ZIP_LISTS names folders)
    string(LENGTH "${folder}" length)
    string(FIND "${source}" "${folder}" at)
    if(at EQUAL 0 AND length GREATER found_length)
      set(found ${name})
      set(found_length ${length})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vantorelle_targets_below(<out-var> <folder>...)
# The targets that build something, made in <folder> or below it.
function(vantorelle_targets_below out)
  set(found)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    set(inside FALSE)
    foreach(folder IN LISTS ARGN)
      if(dir STREQUAL folder OR dir MATCHES "^${folder}/")
        set(inside TRUE)
      endif()
    endforeach()
    if(NOT inside)
      continue()
    endif()
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY" AND NOT type STREQUAL "UTILITY")
        list(APPEND found ${target})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# vantorelle_link_build_settings(<folder>...)
# Every target made in <folder> or below it takes the project's compiler and linker settings (VantorelleBuild).
function(vantorelle_link_build_settings)
  vantorelle_targets_below(targets ${ARGN})
  foreach(target IN LISTS targets)
    target_link_libraries(${target} PRIVATE VantorelleBuild)
  endforeach()
endfunction()

# vantorelle_test_helpers(<folder>...)
# The helper programs and libraries the tests build below <folder> (a second X client, a crash child, a movie
# writer) are test code as the tests are (vantorelle_test_code); the fuzz targets are not.
function(vantorelle_test_helpers)
  vantorelle_targets_below(targets ${ARGN})
  get_property(fuzzers GLOBAL PROPERTY VANTORELLE_FUZZERS)
  foreach(target IN LISTS targets)
    get_target_property(marked ${target} VANTORELLE_TEST_CODE)
    get_target_property(dir ${target} SOURCE_DIR)
    if(NOT marked AND NOT target IN_LIST fuzzers AND NOT dir MATCHES "/tests/Fuzz$")
      vantorelle_test_code(${target})
    endif()
  endforeach()
endfunction()

# vantorelle_add_subfolders(<folder>)
# Adds every folder below <folder> that has a CMakeLists.txt, at any depth, in path order.
function(vantorelle_add_subfolders folder)
  file(GLOB_RECURSE lists LIST_DIRECTORIES false CONFIGURE_DEPENDS ${folder}/*/CMakeLists.txt)
  list(SORT lists)
  foreach(file IN LISTS lists)
    get_filename_component(dir ${file} DIRECTORY)
    add_subdirectory(${dir})
  endforeach()
endfunction()

set(VANTORELLE_TEST_TIMEOUT_SCALE 3 CACHE STRING "Factor applied to every test's timeout")

# vantorelle_test(NAME <exe> LABEL unit|gui|x11 [SANITIZED] [SOURCES ...] [LIBS ...] [TIMEOUT s])
# One test executable, run by CTest as one test. The label picks the test main:
#   unit: QCoreApplication; gui: QApplication on the offscreen platform; x11: QApplication on the test session's X server.
# Every main points HOME and the XDG folders at a fresh temporary folder, so no test touches the user's files.
# x11 tests share one X server, clipboard and key grabs, so they never run at the same time.
# Every unit test, and an X test marked SANITIZED, also runs in the sanitizer build (scripts/fuzz.sh), labelled
# "sanitized" there; the rest of the X and GUI tests cost too much under it for every run.
function(vantorelle_test)
  cmake_parse_arguments(ARG "SANITIZED" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # A timeout is there to end a hang. The figures given are a few times what a test takes on a quiet machine; two
  # busy cores or a sanitizer build take several times longer again, and a slow test is not a failed one.
  math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * ${VANTORELLE_TEST_TIMEOUT_SCALE}")
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE VantorelleTestMain_${ARG_LABEL} ${ARG_LIBS} PlatformFakes GTest::gtest
    GTest::gmock)
  vantorelle_use_pch(${ARG_NAME} TEST)
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL STREQUAL "x11")
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK x11session)
  endif()
  if(VANTORELLE_FUZZ AND (ARG_LABEL STREQUAL "unit" OR ARG_SANITIZED))
    set_property(TEST ${ARG_NAME} APPEND PROPERTY LABELS sanitized)
    set_property(GLOBAL APPEND PROPERTY VANTORELLE_SANITIZED_TESTS ${ARG_NAME})
  endif()
endfunction()

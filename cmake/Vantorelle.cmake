# vantorelle_library(NAME <target> [DEPS ...] [PRIVATE_DEPS ...])
# A static library made of every .cpp and .h in the calling folder (not below it).
function(vantorelle_library)
  cmake_parse_arguments(ARG "" "NAME" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  if(NOT sources)
    # Nothing to compile yet: a header-less placeholder that still carries its dependencies.
    add_library(${ARG_NAME} INTERFACE)
    target_link_libraries(${ARG_NAME} INTERFACE ${ARG_DEPS})
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${ARG_NAME} STATIC ${sources})
  target_link_libraries(${ARG_NAME} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  set_property(GLOBAL APPEND PROPERTY VANTORELLE_LIBRARIES ${ARG_NAME})
endfunction()

# vantorelle_test(NAME <exe> LABEL unit|gui|x11 [SOURCES ...] [LIBS ...] [TIMEOUT s])
# One test executable, run by CTest as one test. The label picks the test main:
#   unit: QCoreApplication; gui: QApplication on the offscreen platform; x11: QApplication on the test session's X server.
# Every main points HOME and the XDG folders at a fresh temporary folder, so no test touches the user's files.
# x11 tests share one X server, clipboard and key grabs, so they never run at the same time.
function(vantorelle_test)
  cmake_parse_arguments(ARG "" "NAME;LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  add_executable(${ARG_NAME} ${ARG_SOURCES})
  target_link_libraries(${ARG_NAME} PRIVATE VantorelleTestMain_${ARG_LABEL} ${ARG_LIBS} GTest::gtest GTest::gmock)
  add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
  set_tests_properties(${ARG_NAME} PROPERTIES LABELS ${ARG_LABEL} TIMEOUT ${ARG_TIMEOUT})
  if(ARG_LABEL STREQUAL "x11")
    set_tests_properties(${ARG_NAME} PROPERTIES RESOURCE_LOCK x11session)
  endif()
endfunction()

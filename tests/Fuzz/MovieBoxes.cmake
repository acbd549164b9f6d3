# The scanner's own source, not RecordingKit: clang 14 with the fuzzer's coverage flags cannot compile the kit's
# coroutines ("Cannot represent a difference across sections").
vantorelle_fuzz(NAME MovieBoxesFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MovieBoxesFuzz.cpp ${CMAKE_SOURCE_DIR}/src/RecordingKit/MovieBoxes.cpp
  CORPUS MovieBoxes LIBS PlatformFiles Qt6::Core)

# The scanner of a movie's boxes.
vantorelle_fuzz(NAME MovieBoxesFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MovieBoxesFuzz.cpp ${CMAKE_SOURCE_DIR}/src/RecordingKit/MovieBoxes.cpp
  CORPUS MovieBoxes LIBS PlatformFiles Qt6::Core)

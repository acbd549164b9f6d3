vantorelle_fuzz(NAME PinsListFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PinsListFuzz.cpp CORPUS pins-list
  LIBS PinKit Qt6::Core)

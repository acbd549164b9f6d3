# The pins list's reader.
vantorelle_fuzz(NAME PinsListFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PinsListFuzz.cpp ${CMAKE_SOURCE_DIR}/src/PinKit/PinStore.cpp
  CORPUS pins-list LIBS PlatformFiles PlatformImageIO Qt6::Gui Qt6::Core)

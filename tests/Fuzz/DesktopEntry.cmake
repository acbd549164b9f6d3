# The desktop-entry reader.
vantorelle_fuzz(NAME DesktopEntryFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DesktopEntryFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Workspace/ApplicationEntry.cpp
  CORPUS desktop-entry LIBS Qt6::Gui Qt6::Core)

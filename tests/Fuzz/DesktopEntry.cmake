# The desktop-entry reader alone: no coroutines, so the fuzz build compiles it as it is.
vantorelle_fuzz(NAME DesktopEntryFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DesktopEntryFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Workspace/ApplicationEntry.cpp
  CORPUS desktop-entry LIBS Qt6::Gui Qt6::Core)

vantorelle_fuzz(NAME PasteboardTargetsFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/PasteboardTargetsFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Pasteboard/TargetTable.cpp
  CORPUS pasteboard-targets LIBS Qt6::Core)

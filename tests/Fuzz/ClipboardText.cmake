# The kit's pure text sources only: clang 14 with the fuzzer's coverage flags cannot compile its coroutines.
vantorelle_fuzz(NAME ClipboardTextFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/RtfText.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardIngestText.cpp
  CORPUS clipboard-text LIBS Qt6::Core)

# The rich text and plain text readers of copies.
vantorelle_fuzz(NAME ClipboardTextFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardTextFuzz.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/RtfText.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardIngestText.cpp
  CORPUS clipboard-text LIBS Qt6::Core)

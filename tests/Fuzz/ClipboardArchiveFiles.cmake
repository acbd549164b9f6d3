# The archive's file readers and what they read into.
vantorelle_fuzz(NAME ClipboardArchiveFilesFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ClipboardArchiveFilesFuzz.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardStore.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardIndexScan.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardChange.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardEntry.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardJson.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/PasteboardSnapshot.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/SealedRecord.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardArchiveError.cpp
  CORPUS clipboard-archive-files LIBS PlatformCrypto PlatformCompression PlatformFiles QCoro6::Core Qt6::Concurrent Qt6::Core)

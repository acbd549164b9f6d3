# The sealing and opening of the archive's records.
vantorelle_fuzz(NAME SealedRecordFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SealedRecordFuzz.cpp ${CMAKE_SOURCE_DIR}/src/ClipboardKit/SealedRecord.cpp
    ${CMAKE_SOURCE_DIR}/src/ClipboardKit/ClipboardArchiveError.cpp
  CORPUS sealed LIBS PlatformCrypto PlatformCompression QCoro6::Core Qt6::Concurrent Qt6::Core)

# The key-file store.
vantorelle_fuzz(NAME KeyFileFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeyFileFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Keychain/KeyFileStore.cpp
  CORPUS key-file LIBS PlatformFiles PlatformSystemLog Qt6::Core)

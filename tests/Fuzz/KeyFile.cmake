# The key-file store alone: no coroutines, so the fuzz build compiles it as it is.
vantorelle_fuzz(NAME KeyFileFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/KeyFileFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Keychain/KeyFileStore.cpp
  CORPUS key-file LIBS PlatformFiles PlatformSystemLog Qt6::Core)

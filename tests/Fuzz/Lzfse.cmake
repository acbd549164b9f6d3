vantorelle_fuzz(NAME LzfseFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/LzfseFuzz.cpp CORPUS lzfse LIBS PlatformCompression)

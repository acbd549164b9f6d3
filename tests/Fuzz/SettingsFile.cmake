vantorelle_fuzz(NAME SettingsFileFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/SettingsFileFuzz.cpp CORPUS settings
  LIBS PlatformDefaults Qt6::Core)

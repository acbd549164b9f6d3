vantorelle_fuzz(NAME StoredPreferencesFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StoredPreferencesFuzz.cpp
  CORPUS stored-preferences LIBS ClipboardKit CaptureKit RecordingKit ZevizuZur Qt6::Core)

# Its decoders sit in kits whose coroutines clang 14 cannot compile with the fuzzer's flags ("Cannot represent a
# difference across sections"): until it is built from their pure sources, only the normal build replays its corpus.
if(NOT VANTORELLE_FUZZ)
  vantorelle_fuzz(NAME StoredPreferencesFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/StoredPreferencesFuzz.cpp
    CORPUS stored-preferences LIBS ClipboardKit CaptureKit RecordingKit ZevizuZur Qt6::Core)
endif()

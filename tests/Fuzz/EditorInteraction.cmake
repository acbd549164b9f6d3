vantorelle_fuzz(NAME EditorInteractionFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/EditorInteractionFuzz.cpp CORPUS editor-interaction LIBS ZevizuZur)

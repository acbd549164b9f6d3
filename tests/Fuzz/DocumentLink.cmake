vantorelle_fuzz(NAME DocumentLinkFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DocumentLinkFuzz.cpp CORPUS document-link LIBS ZevizuZur)

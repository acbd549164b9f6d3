vantorelle_fuzz(NAME DocumentJsonFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/DocumentJsonFuzz.cpp CORPUS document-json LIBS ZevizuZur)

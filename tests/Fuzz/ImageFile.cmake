vantorelle_fuzz(NAME ImageFileFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ImageFileFuzz.cpp CORPUS image-file LIBS ZevizuZur Qt6::Gui)

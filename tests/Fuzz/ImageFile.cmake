# The libFuzzer run of this target is held back: a 1.2 KB HEIC (findings/image-file-heic-oom.bin) makes the HEIC
# decoder allocate past 2 GB inside libheif before our pixel limit is consulted. It runs again once that decode is
# bounded and the input joins the corpus; until then the GCC build still replays the corpus as a test.
if(NOT VANTORELLE_FUZZ)
  vantorelle_fuzz(NAME ImageFileFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/ImageFileFuzz.cpp CORPUS image-file LIBS ZevizuZur Qt6::Gui)
endif()

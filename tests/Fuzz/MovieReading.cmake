# The movie reading of the FFmpeg layer from its own sources, the media component's compiled in: its entry is linked
# and nothing is loaded, as the fuzz build makes no components.
pkg_check_modules(MOVIE_READING_FUZZ_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
file(GLOB movie_reading_component CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/Platform/Media/FFmpeg/*.cpp)
vantorelle_fuzz(NAME MovieReadingFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MovieReadingFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/MovieProbe.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Media/MovieReader.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/MediaBackend.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Media/MediaError.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/MediaTime.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Media/AudioFormat.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Async/ErrorText.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Files/FileNames.cpp ${movie_reading_component}
  CORPUS movie-reading SELF_CONTAINED LIBS PkgConfig::MOVIE_READING_FUZZ_AV PlatformModules Qt6::Core)
if(TARGET MovieReadingFuzz)
  # Both sides of the component keep helpers of the same name to themselves, which one batch would not.
  set_target_properties(MovieReadingFuzz PROPERTIES UNITY_BUILD OFF)
endif()

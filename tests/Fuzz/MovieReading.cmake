# The movie reading of the FFmpeg layer from its own sources: the library would bring the asynchronous helpers,
# whose coroutines clang 14 cannot compile with the fuzzer's flags.
pkg_check_modules(MOVIE_READING_FUZZ_AV REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswscale libswresample)
vantorelle_fuzz(NAME MovieReadingFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/MovieReadingFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/MovieProbe.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Media/MovieReader.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/MediaTime.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Media/FFmpegAssetWriter.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Media/AudioFormat.cpp
    ${CMAKE_SOURCE_DIR}/src/Platform/Async/ErrorText.cpp
  CORPUS movie-reading LIBS PkgConfig::MOVIE_READING_FUZZ_AV Qt6::Core)

# The feed's rules: the signature check and the reading of a feed.
vantorelle_fuzz(NAME UpdateFeedFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/UpdateFeedFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Session/UpdateFeed.cpp
  CORPUS update-feed LIBS PlatformCrypto Qt6::Core Qt6::Network)

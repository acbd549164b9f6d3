# The channel's source alone: the rest of PlatformSession holds coroutines that clang 14 cannot build with the
# fuzzing sanitizers, and the reader needs none of it.
vantorelle_fuzz(NAME InstanceMessageFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstanceMessageFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Session/InstanceChannel.cpp
  CORPUS instance-messages LIBS Qt6::Core)

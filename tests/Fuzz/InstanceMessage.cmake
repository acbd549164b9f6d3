# The reader of the messages a second start sends the running app.
vantorelle_fuzz(NAME InstanceMessageFuzz
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstanceMessageFuzz.cpp ${CMAKE_SOURCE_DIR}/src/Platform/Session/InstanceChannel.cpp
  CORPUS instance-messages LIBS Qt6::Core)

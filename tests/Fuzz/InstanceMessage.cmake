vantorelle_fuzz(NAME InstanceMessageFuzz SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/InstanceMessageFuzz.cpp
  CORPUS instance-messages LIBS PlatformSession Qt6::Core)

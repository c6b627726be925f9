# Command catalogue: extension parameters of a message; capability block
# queries and the capability list.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/CEasyCommandExtParams.cpp
  ../common/Capability/CapabilityQueries.cpp
  ../common/Capability/CapabilityList.cpp)

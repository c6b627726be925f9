# Capability items and the capability block.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/Capability/CapBase.cpp
  ../common/Capability/CapCalc.cpp
  ../common/Capability/CapIdentityItems.cpp
  ../common/Capability/CapClientResolution.cpp
  ../common/Capability/CapEncodingItems.cpp
  ../common/Capability/CapMovieAudioItems.cpp
  ../common/Capability/CapSessionItems.cpp
  ../common/Capability/Capability.cpp
  ../common/Capability/CapabilityBadBlocks.cpp
  ../common/Capability/CapabilitySupplement.cpp)

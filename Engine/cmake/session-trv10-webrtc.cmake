# The multi-user session client's projector-log request and WebRTC
# signalling.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionClientTRV10Log.cpp
  ../common/CVaskProjectionClientTRV10WebRTC.cpp)

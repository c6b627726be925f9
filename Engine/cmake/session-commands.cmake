# Session data channels (picture and audio), the session commands both
# generations share, and the XCM/QR.net control client.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionClientPcon.cpp
  ../common/CVaskProjectionClientCommands.cpp
  ../common/CXcmQrNet.cpp)

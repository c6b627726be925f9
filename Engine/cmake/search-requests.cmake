# Search requests and placeholders, the analyses before and after a search,
# the USB-key reader, and projectors announced by network names and the dongle.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/CUsbKeyAnalyzer.cpp
  ../common/CVaskSearchManagerRequests.cpp
  ../common/CVaskSearchManagerAnalysis.cpp
  ../common/CVaskSearchManagerRapidStart.cpp)

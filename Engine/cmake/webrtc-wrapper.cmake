# The run-time binding of the WebRTC media library and the screen scale
# factor it is given.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../Mac/CommonMac/CWebRTCWrapperMac.cpp
    ../Mac/CommonMac/SystemShimsMac.cpp
  LINKS ${CMAKE_DL_LIBS})

# The multi-user session client's WebRTC signalling and projector-log
# request against the WebRTC peer and a scripted wrapper.
lumora_add_gtest(session_webrtc_test
  SOURCES session_webrtc_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

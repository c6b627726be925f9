# Data channels, the common session commands and the XCM/QR.net client,
# against the projector peer and through the socket seam.
lumora_add_gtest(session_channels_test
  SOURCES session_channels_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

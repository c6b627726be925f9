# Dongle link against an in-process dongle.
lumora_add_gtest(dongle_link_test
  SOURCES dongle_link_test.cpp dongle_stream_test.cpp
  LIBS KDL_MCFD
  TSAN
  TIMEOUT 120)

# The pseudo dongle against the dongle simulator on loopback.
lumora_add_gtest(dongle_pseudo_test
  SOURCES dongle_pseudo_test.cpp
  LIBS KDL_MCFD
  TSAN
  TIMEOUT 120)

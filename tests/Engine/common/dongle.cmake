# Dongle link against an in-process dongle.
lumora_add_gtest(dongle_link_test
  SOURCES dongle_link_test.cpp
  LIBS KDL_MCFD
  TSAN
  TIMEOUT 120)

# The multi-user session client against its owner doubles.
lumora_add_gtest(session_trv10_test
  SOURCES session_trv10_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 180)

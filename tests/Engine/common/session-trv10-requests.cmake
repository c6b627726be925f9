# The multi-user client's requests as sent on a loopback connection.
lumora_add_gtest(session_trv10_requests_test
  SOURCES session_trv10_requests_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 180)

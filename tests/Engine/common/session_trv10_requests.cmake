# The multi-user client's requests as sent on a loopback connection.
lumora_add_gtest(session_trv10_requests_test
  SOURCES session_trv10_requests_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 180)
# The multi-user client against the projector peer's multi-user side.
lumora_add_gtest(session_trv10_peer_test
  SOURCES session_trv10_peer_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

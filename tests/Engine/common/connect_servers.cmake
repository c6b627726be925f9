# The connect-sequence servers of both generations and the older
# generation's session client, against owner doubles and the projector peer.
lumora_add_gtest(connect_server_test
  SOURCES connect_server_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

# The older generation's session client against its owner doubles.
lumora_add_gtest(session_trv_client_test
  SOURCES session_trv_client_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 120)

# A server thread, a status-changing thread and keep-alive threads together.
lumora_add_gtest(connect_server_tsan_test
  SOURCES connect_server_tsan_test.cpp
  LIBS KDL_PJCON
  TSAN
  TIMEOUT 180)

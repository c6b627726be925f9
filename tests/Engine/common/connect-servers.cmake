# The connect-sequence servers of both generations and the older
# generation's session client, against owner doubles and the projector peer.
lumora_add_gtest(connect_server_test
  SOURCES connect_server_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

# Socket layer: wrapper, facade and dongle channel adapters.
lumora_add_gtest(socket_layer_test
  SOURCES socket_layer_test.cpp PrivateNetwork.cpp
  LIBS KDL_MCFD
  TIMEOUT 120)

# UDP search server.
lumora_add_gtest(vask_server_test
  SOURCES vask_server_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 120)

# Search client: parser and sends.
lumora_add_gtest(vask_client_test
  SOURCES vask_client_test.cpp PrivateNetwork.cpp
  LIBS KDL_NMANG
  TIMEOUT 120)

# A search against the Python projector peer on loopback.
lumora_add_gtest(vask_search_peer_test
  SOURCES vask_search_peer_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 180)

# Threads meeting in the search client.
lumora_add_gtest(vask_client_tsan_test
  SOURCES vask_client_tsan_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 180)

# TCP search and display keyword over the dongle's control channel.
lumora_add_gtest(vask_tcp_dongle_test
  SOURCES vask_tcp_dongle_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 120)

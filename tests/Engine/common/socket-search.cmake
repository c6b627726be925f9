# Socket layer: wrapper, facade and dongle channel adapters.
lumora_add_gtest(socket_layer_test
  SOURCES socket_layer_test.cpp PrivateNetwork.cpp
  LIBS KDL_MCFD
  TIMEOUT 120)

# Command catalogue: request builders, extension-parameter adders and readers,
# and connect requests read by the independent codec.
lumora_add_gtest(command_builder_tests
  SOURCES command_builders_test.cpp command_ext_params_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(connect_request_peer_tests
  SOURCES connect_request_peer_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 60)

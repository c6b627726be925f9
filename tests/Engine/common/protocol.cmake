# Command protocol codec: elements, parameter objects, messages, user list.
lumora_add_gtest(protocol_codec_tests
  SOURCES VaskExtParam_test.cpp CVaskExtParam_test.cpp CEasyCommand_test.cpp CommandRobustness_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(user_info_list_tests
  SOURCES CUserInfoList_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(command_peer_tests
  SOURCES CommandPeer_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 60)
# Verbose logging into a log folder of its own.
lumora_add_gtest(command_log_tests
  SOURCES CommandLog_test.cpp
  LIBS KDL_NMANG
  ENVIRONMENT VERBOSE=1 HOME=${CMAKE_BINARY_DIR}/command_log_home)

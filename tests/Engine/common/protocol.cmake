# Command protocol codec: elements, parameter objects, messages, user list.
lumora_add_gtest(protocol_codec_tests
  SOURCES vask_ext_param_elements_test.cpp vask_ext_param_objects_test.cpp easy_command_test.cpp command_robustness_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(user_info_list_tests
  SOURCES user_info_list_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(command_peer_tests
  SOURCES command_peer_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 60)
# Verbose logging into a log folder of its own.
lumora_add_gtest(command_log_tests
  SOURCES command_log_test.cpp
  LIBS KDL_NMANG
  ENVIRONMENT VERBOSE=1 HOME=${CMAKE_BINARY_DIR}/command_log_home)

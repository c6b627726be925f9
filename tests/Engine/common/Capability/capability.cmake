lumora_add_gtest(capability_items_test
  SOURCES cap_base_test.cpp cap_identity_items_test.cpp cap_encoding_items_test.cpp cap_movie_audio_items_test.cpp
          cap_session_items_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(capability_block_test
  SOURCES capability_test.cpp capability_random_test.cpp
  LIBS KDL_NMANG)

lumora_add_gtest(capability_items_test
  SOURCES CapBase_test.cpp CapIdentityItems_test.cpp CapEncodingItems_test.cpp CapMovieAudioItems_test.cpp
          CapSessionItems_test.cpp
  LIBS KDL_NMANG)
lumora_add_gtest(capability_block_test
  SOURCES Capability_test.cpp CapabilityRandom_test.cpp
  LIBS KDL_NMANG)

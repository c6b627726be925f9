lumora_add_gtest(projection_platform_pieces_test SOURCES projection_platform_pieces_test.cpp
  LIBS KDL_PJCON TSAN TIMEOUT 120)

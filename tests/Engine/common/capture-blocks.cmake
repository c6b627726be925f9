lumora_add_gtest(capture_picture_blocks_tests SOURCES CPImageColorChecker_test.cpp CPictureCalculator_test.cpp
  CDIB_test.cpp LIBS KDL_PJCON TIMEOUT 120)

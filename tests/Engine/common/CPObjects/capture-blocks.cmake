lumora_add_gtest(capture_range_algebra_tests SOURCES CPRange_test.cpp CPRangeAdjuster_test.cpp CPRect_test.cpp
  CPRectAdjuster_test.cpp LIBS KDL_PJCON TIMEOUT 120)

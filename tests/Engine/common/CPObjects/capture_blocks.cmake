lumora_add_gtest(capture_range_algebra_tests SOURCES p_range_test.cpp p_range_adjuster_test.cpp p_rect_test.cpp
  p_rect_adjuster_test.cpp LIBS KDL_PJCON TIMEOUT 120)

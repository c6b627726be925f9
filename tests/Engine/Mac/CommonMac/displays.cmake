lumora_add_gtest(display_capture_tests SOURCES display_capture_test.cpp LIBS KDL_PJCON TIMEOUT 120)
lumora_add_gtest(display_capture_tsan_tests SOURCES display_capture_tsan_test.cpp LIBS KDL_PJCON TSAN TIMEOUT 120)
# On private Xvfb servers.
include(${CMAKE_CURRENT_LIST_DIR}/../../../support/private_xvfb.cmake)
lumora_add_gtest(display_x11_tests SOURCES display_x11_test.cpp
  LIBS KDL_PJCON PkgConfig::X11LIBS lumora_private_xvfb TSAN TIMEOUT 180)

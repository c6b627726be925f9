lumora_add_gtest(projection_platform_pieces_test SOURCES projection_platform_pieces_test.cpp
  LIBS KDL_PJCON TSAN TIMEOUT 120)
# The logind backend against a stand-in login manager on a private bus.
lumora_add_gtest(sleep_monitor_logind_test SOURCES sleep_monitor_logind_test.cpp LIBS KDL_PJCON TIMEOUT 120)
# The page keys through XTest into a window of a private Xvfb.
include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
lumora_add_gtest(remote_control_keys_x11_test SOURCES remote_control_keys_x11_test.cpp
  LIBS KDL_PJCON lumora_private_xvfb PkgConfig::X11LIBS TIMEOUT 60)

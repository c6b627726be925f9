# The X11 display backend on private Xvfb servers.
include(${CMAKE_CURRENT_LIST_DIR}/../support/private_xvfb.cmake)
lumora_add_gtest(x11_display_tests SOURCES x11_display_test.cpp
  LIBS LumoraPlatform PkgConfig::X11LIBS lumora_private_xvfb TSAN TIMEOUT 180)

# The remote-control kit watch over the libudev notification port.
lumora_add_gtest(remote_control_kit_udev_test SOURCES remote_control_kit_udev_test.cpp
  LIBS KDL_PJCON TSAN TIMEOUT 60)

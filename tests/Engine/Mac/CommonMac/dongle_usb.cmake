# The USB dongle transport and its mass-storage side over the fake USB host;
# the callbacks thread meets the callers in both.
lumora_add_gtest(dongle_usb_transport_test
  SOURCES dongle_usb_transport_test.cpp
  LIBS KDL_MCFD
  TSAN
  TIMEOUT 120)

lumora_add_gtest(dongle_usb_storage_test
  SOURCES dongle_usb_storage_test.cpp
  LIBS KDL_MCFD
  TSAN
  TIMEOUT 120)

# Registry notifications of whole USB devices over libudev and a scripted source.
lumora_add_gtest(usb_udev_test SOURCES usb_udev_test.cpp LIBS LumoraPlatform TSAN TIMEOUT 120)

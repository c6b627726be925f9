# Wi-Fi service over the scripted network world.
lumora_add_gtest(essid_service_test
  SOURCES essid_service_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 120)

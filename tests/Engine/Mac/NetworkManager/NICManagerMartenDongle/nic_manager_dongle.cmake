# NIC manager of the dongle modes on a scripted clock with the mock dongle.
lumora_add_gtest(nic_manager_dongle_test
  SOURCES nic_manager_dongle_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 120)

# The dongle's report thread writing while a join polls.
lumora_add_gtest(nic_manager_dongle_tsan_test
  SOURCES nic_manager_dongle_tsan_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TSAN
  TIMEOUT 120)

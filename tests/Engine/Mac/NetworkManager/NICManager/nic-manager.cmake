# NIC manager over the scripted network world, the manual clock and the
# in-memory keychain.
lumora_add_gtest(nic_manager_test
  SOURCES nic_manager_interfaces_test.cpp nic_manager_wifi_list_test.cpp nic_manager_join_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 120)

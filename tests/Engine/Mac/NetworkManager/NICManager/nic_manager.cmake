# NIC manager over the scripted network world, the manual clock and the
# in-memory keychain.
lumora_add_gtest(nic_manager_test
  SOURCES nic_manager_interfaces_test.cpp nic_manager_wifi_list_test.cpp nic_manager_join_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 120)

# The NIC manager with the engine's Wi-Fi back end on the system's radio,
# NetworkManager, here python-dbusmock's on a private bus of the test's own:
# list, join with a typed pass phrase, return to the network from before.
lumora_add_gtest(nic_manager_networkmanager_test
  SOURCES nic_manager_networkmanager_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 240)

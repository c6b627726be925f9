lumora_add_gtest(name_resolver_test SOURCES name_resolver_test.cpp LIBS LumoraPlatform TIMEOUT 60)

# The scripted network world, also with threads meeting in it.
lumora_add_gtest(fake_network_world_test SOURCES fake_network_world_test.cpp LIBS LumoraPlatform TSAN TIMEOUT 120)

# Linux backends: tables, and the real store inside a private network namespace.
lumora_add_gtest(linux_network_test
  SOURCES linux_network_test.cpp ../../Engine/common/PrivateNetwork.cpp
  LIBS LumoraPlatform
  TIMEOUT 120)

# The Wi-Fi radio over NetworkManager, against python-dbusmock's NetworkManager
# on a private bus of each test's own.
lumora_add_gtest(networkmanager_wifi_test
  SOURCES networkmanager_wifi_test.cpp
  LIBS LumoraPlatform KDL_NMANG
  TIMEOUT 240)

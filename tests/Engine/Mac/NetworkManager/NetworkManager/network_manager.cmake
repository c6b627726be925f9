# Network manager over the scripted network world and a NIC manager double:
# records, initialisation, environment and servers, lists, joins, USB key and
# the search thread's dispatch.
lumora_add_gtest(network_manager_test
  SOURCES network_manager_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 180)

# Against the projector peer on loopback: command datagrams, whole searches,
# the search thread's start, stop and restart.
lumora_add_gtest(network_manager_peer_test
  SOURCES network_manager_peer_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TSAN
  TIMEOUT 300)

# Threads meeting in the network manager.
lumora_add_gtest(network_manager_tsan_test
  SOURCES network_manager_tsan_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TSAN
  TIMEOUT 300)

# The Wi-Fi paths on the NIC manager double with a scripted scan list:
# request analysis, missing networks, fixed-SSID search, signal refreshes,
# pre-connect search and the USB-key single-connection paths.
lumora_add_gtest(network_manager_wifi_test
  SOURCES network_manager_wifi_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 180)

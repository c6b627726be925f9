# Network-interface manager: the interface list, the Wi-Fi network list,
# joins and the network environment.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/CNICManager.cpp
  ../Mac/NetworkManager/CNICManagerMac.cpp)

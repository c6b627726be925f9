# Network manager: the engine's interface to networks and projector search,
# the search thread, the Wi-Fi searches, the UDP command servers, the lists
# handed to the engine, and the USB-key and dongle paths.
lumora_library_sources(KDL_NMANG SOURCES
  ../Mac/NetworkManager/CNetworkManager.cpp
  ../Mac/NetworkManager/CNetworkManagerSearch.cpp
  ../Mac/NetworkManager/CNetworkManagerWifi.cpp
  ../Mac/NetworkManager/CNetworkManagerLists.cpp
  ../Mac/NetworkManager/CNetworkManagerUsbKey.cpp)

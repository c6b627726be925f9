# Name resolution seam; the network service store, interface-address list and
# Wi-Fi radio with their Linux backends (the radio over NetworkManager's
# D-Bus interface, spoken with GDBus) and the scripted fake world.
lumora_library_sources(LumoraPlatform SOURCES
  NameResolver.cpp
  NetworkWorld.cpp
  LinuxNetwork.cpp
  FakeNetworkWorld.cpp
  NetworkManagerWifi.cpp
  LINKS PkgConfig::LUMORA_GIO)

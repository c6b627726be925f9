# Wi-Fi back end of the NIC manager over the platform's Wi-Fi radio.
lumora_library_sources(KDL_NMANG SOURCES
  ../Mac/NetworkManager/ESSIDService/ESSIDservice.cpp
  ../Mac/NetworkManager/ESSIDService/ESSIDservice_CoreWLAN.cpp)

# Projector information in Wi-Fi network names.
lumora_library_sources(KDL_NMANG SOURCES ../common/RapidStartSsid.cpp)

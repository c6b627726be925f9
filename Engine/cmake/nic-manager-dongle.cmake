# NIC manager of the dongle connect modes: one pseudo interface that follows
# the dongle's pairing reports, and joins by asking the dongle to pair.
lumora_library_sources(KDL_NMANG SOURCES
  ../Mac/NetworkManager/CNICManagerMartenDongle.cpp)

# Connect-sequence servers of both generations and the older generation's
# session client.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionServer.cpp
  ../common/CVaskProjectionServerTRV10.cpp
  ../common/CVaskProjectionServerTRV.cpp
  ../common/CVaskProjectionClientTRV.cpp)

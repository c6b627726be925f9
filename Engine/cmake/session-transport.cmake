# Session transport: the session client's base and network layers, the two
# generation classes, the status transitions, the TCP connect thread and the
# keep-alive thread.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionClient.cpp
  ../common/CVaskProjectionClientStatusRule.cpp
  ../common/CVaskProjectionClientNetwork.cpp
  ../common/CVaskProjectionClientGenerations.cpp
  ../common/CVaskProjectionClientConnect.cpp
  ../common/CKeepAlive.cpp)

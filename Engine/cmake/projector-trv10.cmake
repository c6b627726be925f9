# The multi-user projector and manager: key-exchange cache, share-information
# encryption, moderator password, layout answer, connect status rules, master
# order, notice filter and the count of running connect-sequence servers.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CProjectorTRV10KeyExchange.cpp
    ../common/CProjectorTRV10ShareCipher.cpp
    ../common/CProjectorTRV10State.cpp
    ../common/CProjectorManagerTRV10Rules.cpp
    ../common/CProjectorManagerTRV10NoticeFilter.cpp
    ../common/CProjectorTRV10.cpp
    ../common/CProjectorManagerTRV10.cpp)

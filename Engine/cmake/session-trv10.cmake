# The multi-user generation's session client: start-session exchange,
# receive analysis and notices.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionClientTRV10.cpp
  ../common/CVaskProjectionClientTRV10Analysis.cpp)
# Its requests: lists, moderation, leaving, user-to-user commands, delivery.
lumora_library_sources(KDL_PJCON SOURCES
  ../common/CVaskProjectionClientTRV10Requests.cpp)

# The multi-user manager's layout updates, user list, projection modes and
# moderator role.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CProjectorManagerTRV10Layout.cpp
    ../common/CProjectorManagerTRV10Moderation.cpp)

# Projector search record operations, search manager with its search pass,
# and the found-projector list.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/CProjectorInfo.cpp
  ../common/CVaskSearchManager.cpp
  ../common/CVaskSearchManagerList.cpp)

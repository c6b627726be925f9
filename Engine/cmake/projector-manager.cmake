# Projector objects and their managers: the client-resolution choice.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/ClientResolutionManager.cpp)

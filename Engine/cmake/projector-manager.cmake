# Projector objects and their managers: the client-resolution choice and the
# part of the projection controller they use.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/ClientResolutionManager.cpp
    ../common/CProjectionController.cpp)

# Projector objects and their managers: the projector object with its send
# thread, the network projector, the manager and its network layer, the
# client-resolution choice and the part of the projection controller they use.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/ClientResolutionManager.cpp
    ../common/CProjectionController.cpp
    ../common/CProjectionControllerNotices.cpp
    ../common/CProjector.cpp
    ../common/CProjectorNetwork.cpp
    ../common/CProjectorManager.cpp
    ../common/CProjectorManagerNetwork.cpp)

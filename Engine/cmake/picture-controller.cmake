# The capture side of a connection: the attach manager and one picture
# controller per captured display with its capture thread.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CAttachManager.cpp
    ../common/CPictureController.cpp
    ../common/CPictureControllerCapture.cpp
    ../common/CPictureControllerClientResolution.cpp
    ../common/ProjectorLeaseList.cpp)

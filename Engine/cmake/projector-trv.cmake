# The older single-user generation: its projector manager, projector object
# and picture controller.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CProjectorManagerTRV.cpp
    ../common/CProjectorTRV.cpp
    ../common/CPictureControllerTRV.cpp)

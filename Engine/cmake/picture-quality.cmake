# Quality and frame-rate control of the picture controller, and the
# thumbnails it sends for the multi-user master projector.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CQualityController.cpp
    ../common/CPictureControllerQuality.cpp
    ../common/CPictureControllerThumbnail.cpp)

# Quality and frame-rate control and the desktop thumbnails of the picture
# controller.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_quality_test
    SOURCES picture_quality_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 300)
  if(TARGET picture_quality_test)
    add_dependencies(picture_quality_test ipp80)
  endif()
endif()

if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_thumbnail_test
    SOURCES picture_thumbnail_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

# A thumbnail through a real multi-user session to the projector peer.
if(TARGET KDL_PJCON AND TARGET PkgConfig::TURBOJPEG)
  lumora_add_gtest(picture_thumbnail_peer_test
    SOURCES picture_thumbnail_peer_test.cpp
    LIBS KDL_PJCON PkgConfig::TURBOJPEG
    TIMEOUT 300)
endif()

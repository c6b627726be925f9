# Pixel truth of the picture data: decoded chunks against a reference resize.
if(TARGET KDL_PJCON AND TARGET PkgConfig::TURBOJPEG)
  lumora_add_gtest(picture_data_truth_test
    SOURCES picture_data_truth_test.cpp
    LIBS KDL_PJCON Zvq lumora_screen_images PkgConfig::TURBOJPEG TBB::tbb
    TIMEOUT 180)
  if(TARGET picture_data_truth_test AND TARGET ipp80)
    add_dependencies(picture_data_truth_test ipp80)
  endif()
endif()

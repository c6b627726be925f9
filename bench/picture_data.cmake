# One frame of the picture data against libswscale and libjpeg-turbo.
if(TARGET KDL_PJCON AND TARGET PkgConfig::SWSCALE AND TARGET PkgConfig::TURBOJPEG)
  lumora_add_bench(picture_data_bench
    SOURCES picture_data_bench.cpp
    LIBS KDL_PJCON lumora_screen_images TBB::tbb PkgConfig::SWSCALE PkgConfig::TURBOJPEG)
  if(TARGET picture_data_bench AND TARGET ipp80)
    add_dependencies(picture_data_bench ipp80)
  endif()
endif()

# The whole capture road on a private Xvfb (display stream, picture data,
# hand-over, framing) against a whole-frame read, libswscale and libjpeg-turbo.
if(TARGET KDL_PJCON AND TARGET PkgConfig::SWSCALE AND TARGET PkgConfig::TURBOJPEG)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
  lumora_add_bench(capture_path_bench SOURCES capture_path_bench.cpp
    LIBS KDL_PJCON PkgConfig::X11LIBS lumora_private_xvfb TBB::tbb PkgConfig::SWSCALE PkgConfig::TURBOJPEG)
  if(TARGET capture_path_bench)
    target_include_directories(capture_path_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests
      ${CMAKE_SOURCE_DIR}/tests/Engine/common)
    if(TARGET ipp80)
      add_dependencies(capture_path_bench ipp80)
    endif()
  endif()
endif()

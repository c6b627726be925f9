# Change detection of the capture pass against memcpy, on the fake display
# system and on a private Xvfb.
if(TARGET KDL_PJCON)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
  lumora_add_bench(capture_change_bench SOURCES capture_change_bench.cpp
    LIBS KDL_PJCON PkgConfig::X11LIBS lumora_private_xvfb)
  if(TARGET capture_change_bench)
    target_include_directories(capture_change_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  endif()
endif()

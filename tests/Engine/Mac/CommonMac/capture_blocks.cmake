lumora_add_gtest(capture_compressor_tests SOURCES picture_compressors_test.cpp
  LIBS KDL_PJCON PkgConfig::TURBOJPEG TSAN TIMEOUT 120)
# The resize library is loaded at run time, never linked: build it first.
lumora_add_gtest(capture_resize_binding_tests SOURCES geometory_mac_test.cpp LIBS KDL_PJCON TIMEOUT 120)
if(TARGET capture_resize_binding_tests)
  add_dependencies(capture_resize_binding_tests ipp80 Zvq)
endif()

lumora_add_gtest(capture_compressor_tests SOURCES picture_compressors_test.cpp
  LIBS KDL_PJCON PkgConfig::TURBOJPEG TSAN TIMEOUT 120)
# The resize library is loaded at run time, never linked: build it first.
lumora_add_gtest(capture_resize_binding_tests SOURCES geometory_mac_test.cpp LIBS KDL_PJCON TIMEOUT 120)
if(TARGET capture_resize_binding_tests)
  add_dependencies(capture_resize_binding_tests ipp80 Zvq)
endif()
# Defines the TBB runtime's waiter wake-up itself, so the program's symbol
# must be the one the run-time loaded resize library binds to.
lumora_add_gtest(capture_resize_pool_tests SOURCES resize_library_pool_test.cpp LIBS KDL_PJCON TBB::tbb TIMEOUT 180)
if(TARGET capture_resize_pool_tests)
  add_dependencies(capture_resize_pool_tests ipp80)
  set_target_properties(capture_resize_pool_tests PROPERTIES ENABLE_EXPORTS ON)
endif()

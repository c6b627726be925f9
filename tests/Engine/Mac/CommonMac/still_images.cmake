# The thumbnail loads the resize library at run time and the waiting picture
# is generated: build both first.
lumora_add_gtest(still_image_tests SOURCES still_image_test.cpp LIBS KDL_PJCON PkgConfig::TURBOJPEG TIMEOUT 120)
if(TARGET still_image_tests)
  add_dependencies(still_image_tests ipp80 Zvq waiting_images)
endif()

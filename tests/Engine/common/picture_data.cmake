# The picture data of one encoding condition: geometry, send rectangles and
# encode-type choice.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_data_test
    SOURCES picture_data_test.cpp
    LIBS KDL_PJCON TBB::tbb OpenSSL::Crypto
    # A hang guard: about 90 s in the sanitizer tree on two quiet cores.
    TIMEOUT 900)
  # The engine loads the resize library at run time.
  if(TARGET picture_data_test AND TARGET ipp80)
    add_dependencies(picture_data_test ipp80)
  endif()
endif()
# The parallel task bodies on plain threads, under the thread sanitizer too.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_data_tsan_test
    SOURCES picture_data_tsan_test.cpp
    LIBS KDL_PJCON TBB::tbb
    TSAN
    TIMEOUT 180)
  if(TARGET picture_data_tsan_test AND TARGET ipp80)
    add_dependencies(picture_data_tsan_test ipp80)
  endif()
endif()

# Thumbnails and quality control on the capture thread while other threads
# change the request, pause, or detach the master.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_thumbnail_tsan_test
    SOURCES picture_thumbnail_tsan_test.cpp
    LIBS KDL_PJCON TBB::tbb
    TSAN
    TIMEOUT 600
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tbb.tsan.supp")
  if(TARGET picture_thumbnail_tsan_test)
    add_dependencies(picture_thumbnail_tsan_test ipp80)
  endif()
endif()

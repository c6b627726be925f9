# The first message of each picture stream is its screen format, whatever
# the order of the session thread, the capture and the send thread.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_stream_start_test
    SOURCES picture_stream_start_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
  if(TARGET picture_stream_start_test)
    add_dependencies(picture_stream_start_test ipp80)
  endif()
endif()

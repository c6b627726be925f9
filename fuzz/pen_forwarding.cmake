if(TARGET KDL_PJCON)
  lumora_add_fuzzer(pen_stream_fuzz SOURCES pen_stream_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/pen_stream RUNS 3000)
endif()

if(TARGET KDL_NMANG)
  lumora_add_fuzzer(search_reply_fuzz SOURCES search_reply_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/search_reply RUNS 20000)
endif()

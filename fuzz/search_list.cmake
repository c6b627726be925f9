if(TARGET KDL_NMANG)
  lumora_add_fuzzer(search_list_fuzz SOURCES search_list_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/search_list RUNS 3000)
endif()

if(TARGET KDL_NMANG)
  lumora_add_fuzzer(search_dongle_fuzz SOURCES search_dongle_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/search_dongle RUNS 3000)
endif()

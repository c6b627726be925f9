if(TARGET KDL_NMANG)
  lumora_add_fuzzer(capability_list_fuzz SOURCES capability_list_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/capability_block RUNS 5000)
endif()

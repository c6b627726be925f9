if(TARGET KDL_NMANG)
  lumora_add_fuzzer(capability_block_fuzz SOURCES capability_block_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/capability_block RUNS 8000)
endif()

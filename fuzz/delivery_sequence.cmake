if(TARGET KDL_PJCON)
  lumora_add_fuzzer(delivery_sequence_fuzz SOURCES delivery_sequence_fuzz.cpp
                    LIBS KDL_PJCON
                    CORPUS corpus/delivery_sequence RUNS 5000)
endif()

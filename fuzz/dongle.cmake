if(TARGET KDL_MCFD)
  lumora_add_fuzzer(dongle_message_fuzz SOURCES dongle_message_fuzz.cpp LIBS KDL_MCFD
                    CORPUS corpus/dongle_message RUNS 10000)
endif()

if(TARGET KDL_NMANG)
  lumora_add_fuzzer(command_message_fuzz SOURCES command_message_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/command_message RUNS 20000)
endif()

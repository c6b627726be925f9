if(TARGET KDL_NMANG)
  lumora_add_fuzzer(command_message_fuzz SOURCES command_message_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/command_message RUNS 20000)
  lumora_add_fuzzer(command_thumbnail_fuzz SOURCES command_thumbnail_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/command_thumbnail RUNS 8000)
endif()

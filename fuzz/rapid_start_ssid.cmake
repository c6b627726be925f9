if(TARGET KDL_NMANG)
  lumora_add_fuzzer(rapid_start_ssid_fuzz SOURCES RapidStartSsidFuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/rapid_start_ssid RUNS 20000)
endif()

if(TARGET KDL_NMANG)
  lumora_add_fuzzer(rapid_start_ssid_fuzz SOURCES rapid_start_ssid_fuzz.cpp LIBS KDL_NMANG
                    CORPUS corpus/rapid_start_ssid RUNS 20000)
endif()

if(TARGET KDL_NMANG)
  lumora_add_fuzzer(wifi_scan_list_fuzz SOURCES wifi_scan_list_fuzz.cpp LIBS KDL_NMANG LumoraPlatform
                    CORPUS corpus/wifi_scan_list RUNS 3000)
endif()

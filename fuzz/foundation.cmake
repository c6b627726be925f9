if(TARGET KDL_MCFD)
  lumora_add_fuzzer(foundation_text_fuzz SOURCES foundation_text_fuzz.cpp LIBS KDL_MCFD
                    CORPUS corpus/foundation_text RUNS 20000)
endif()
if(TARGET LumoraPlatform)
  lumora_add_fuzzer(plist_fuzz SOURCES plist_fuzz.cpp LIBS LumoraPlatform CORPUS corpus/plist RUNS 5000)
endif()

if(TARGET App)
  lumora_add_fuzzer(pjinfo_reply_fuzz SOURCES pjinfo_reply_fuzz.cpp LIBS App CORPUS corpus/pjinfo_reply_fuzz RUNS 20000)
endif()

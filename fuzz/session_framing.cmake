if(TARGET KDL_PJCON)
  lumora_add_fuzzer(session_framing_fuzz SOURCES session_framing_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/session_framing RUNS 3000)
endif()

if(TARGET KDL_PJCON)
  lumora_add_fuzzer(session_commands_fuzz SOURCES session_commands_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/session_commands RUNS 3000)
  if(TARGET session_commands_fuzz)
    target_include_directories(session_commands_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common)
  endif()
  lumora_add_fuzzer(xcm_reply_fuzz SOURCES xcm_reply_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/xcm_reply RUNS 3000)
endif()

if(TARGET KDL_PJCON)
  lumora_add_fuzzer(session_trv_analysis_fuzz SOURCES session_trv_analysis_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/session_trv_analysis RUNS 3000)
  if(TARGET session_trv_analysis_fuzz)
    target_include_directories(session_trv_analysis_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common)
  endif()
endif()

if(TARGET KDL_PJCON)
  lumora_add_fuzzer(trv10_manager_fuzz SOURCES trv10_manager_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/trv10_manager RUNS 2000)
  if(TARGET trv10_manager_fuzz)
    target_include_directories(trv10_manager_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common)
  endif()
endif()

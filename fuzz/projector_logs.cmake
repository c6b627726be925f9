find_package(nlohmann_json 3 QUIET)
if(TARGET KDL_PJCON AND TARGET nlohmann_json::nlohmann_json)
  lumora_add_fuzzer(projector_log_reply_fuzz SOURCES projector_log_reply_fuzz.cpp
                    LIBS KDL_PJCON nlohmann_json::nlohmann_json
                    CORPUS corpus/projector_log_reply RUNS 5000)
endif()
if(TARGET KDL_PJCON)
  lumora_add_fuzzer(projector_log_blocks_fuzz SOURCES projector_log_blocks_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/projector_log_blocks RUNS 5000)
  if(TARGET projector_log_blocks_fuzz)
    target_include_directories(projector_log_blocks_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common)
  endif()
endif()

if(TARGET KDL_PJCON)
  lumora_add_fuzzer(session_webrtc_fuzz SOURCES session_webrtc_fuzz.cpp LIBS KDL_PJCON
                    CORPUS corpus/session_webrtc RUNS 3000)
  if(TARGET session_webrtc_fuzz)
    target_include_directories(session_webrtc_fuzz PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common
                               ${CMAKE_SOURCE_DIR}/tests)
  endif()
endif()

if(TARGET PkgConfig::WEBRTC_GST)
  lumora_add_fuzzer(sdp_answer_fuzz SOURCES sdp_answer_fuzz.cpp ${CMAKE_SOURCE_DIR}/webrtc/SdpAnswer.cpp
                    LIBS PkgConfig::WEBRTC_GST CORPUS corpus/sdp_answer RUNS 10000)
  if(TARGET sdp_answer_fuzz)
    target_include_directories(sdp_answer_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  endif()
endif()

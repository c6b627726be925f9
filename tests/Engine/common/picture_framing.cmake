# Encoded frames, the picture encoder, the picture and audio stream framing
# and the performance records.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_framing_test
    SOURCES picture_control_command_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 120)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_encoder_test
    SOURCES picture_encoder_test.cpp
    LIBS KDL_PJCON TBB::tbb
    TIMEOUT 180)
  lumora_add_gtest(performance_records_test
    SOURCES performance_records_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)
endif()
# Framed messages read back by the projector's stream reader (Python peer).
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_stream_peer_test
    SOURCES picture_stream_peer_test.cpp
    LIBS KDL_PJCON Zvq OpenSSL::Crypto ZLIB::ZLIB
    TIMEOUT 300)
endif()
# A send thread and a capture thread on one framing object.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_framing_tsan_test
    SOURCES picture_framing_tsan_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TSAN
    TIMEOUT 180)
endif()

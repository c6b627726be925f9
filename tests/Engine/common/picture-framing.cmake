# Encoded frames, the picture encoder, the picture and audio stream framing
# and the performance records.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_framing_test
    SOURCES PictureControlCommand_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 120)
endif()

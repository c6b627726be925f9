if(TARGET KDL_PJCON)
  lumora_add_bench(picture_framing_bench SOURCES picture_framing_bench.cpp LIBS KDL_PJCON OpenSSL::Crypto)
endif()

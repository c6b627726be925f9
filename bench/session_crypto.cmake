if(TARGET KDL_PJCON)
  lumora_add_bench(session_crypto_bench SOURCES session_crypto_bench.cpp LIBS KDL_PJCON OpenSSL::Crypto)
endif()

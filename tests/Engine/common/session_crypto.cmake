# Session encryption and the moderator password blocks, cross-checked with
# the crypto module of tests/peers/session_crypto.py.
if(TARGET KDL_PJCON)
  lumora_add_gtest(session_cipher_tests
    SOURCES session_cipher_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 180)
  lumora_add_gtest(session_key_exchange_tests
    SOURCES session_key_exchange_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 180)
  lumora_add_gtest(moderator_password_tests
    SOURCES moderator_password_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 120)
endif()

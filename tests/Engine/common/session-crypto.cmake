# Session encryption and the moderator password blocks, cross-checked with
# the crypto module of tests/peers/session_crypto.py.
if(TARGET KDL_PJCON)
  lumora_add_gtest(session_cipher_tests
    SOURCES SessionCipher_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 180)
  lumora_add_gtest(session_key_exchange_tests
    SOURCES SessionKeyExchange_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 180)
  lumora_add_gtest(moderator_password_tests
    SOURCES ModeratorPassword_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 120)
endif()

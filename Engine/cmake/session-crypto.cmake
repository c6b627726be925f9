# Session encryption: the session key and the encoder factories, the AES
# block and counter-mode encoders with the RSA key exchange over OpenSSL's
# EVP interface, and the moderator password blocks.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/Encrypt.cpp
    ../common/CAESEncoder.cpp
    ../common/CAESZKCTREncoder.cpp
    ../common/AesNiCounterMode.cpp
    ../common/CModeratorPasswordConverter.cpp
    ../Mac/CommonMac/CEncoderAES_Mac.cpp
    ../Mac/CommonMac/CEncoderAESZKCTR_Mac.cpp
    ../Mac/CommonMac/SessionCryptoProvider.cpp
  LINKS OpenSSL::Crypto)

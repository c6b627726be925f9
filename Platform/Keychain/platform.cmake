# Keychain items: the Secret Service through libsecret when one runs, an
# in-memory store otherwise.
lumora_library_sources(LumoraPlatform SOURCES Keychain.cpp SecretServiceKeychain.cpp LINKS PkgConfig::LIBSECRET)

# The keychain's Secret Service backend against a private gnome-keyring.
if(TARGET PkgConfig::LIBSECRET)
  lumora_add_gtest(keychain_secret_service_tests SOURCES keychain_secret_service_test.cpp
    LIBS KDL_MCFD LumoraPlatform PkgConfig::LIBSECRET TIMEOUT 120)
endif()

# Pen and touch forwarding: receive client, translater, injection.
lumora_add_gtest(pen_client_test
  SOURCES pen_client_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 120)

# Translater focus rules and the injection over the recording input sink.
lumora_add_gtest(pen_translater_test
  SOURCES pen_translater_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 120)

# The injection through XTest (run under xvfb-run; skipped without DISPLAY).
lumora_add_gtest(pen_xtest_test
  SOURCES pen_xtest_test.cpp
  LIBS KDL_PJCON PkgConfig::X11LIBS
  TIMEOUT 120)

# The receive client against the projector peer's pen source.
lumora_add_gtest(pen_peer_test
  SOURCES pen_peer_test.cpp
  LIBS KDL_PJCON OpenSSL::Crypto
  TIMEOUT 300)

# Threads meeting on one translater.
lumora_add_gtest(pen_forwarding_tsan_test
  SOURCES pen_forwarding_tsan_test.cpp
  LIBS KDL_PJCON
  TSAN
  TIMEOUT 180)

# Pen and touch forwarding: receive client, translater, injection.
lumora_add_gtest(pen_client_test
  SOURCES pen_client_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 120)

# Session transport: client base and status model, control channel, TCP
# connect thread and keep-alive.
lumora_add_gtest(session_client_test
  SOURCES session_client_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 180)

# Session transport: client base and status model, control channel, TCP
# connect thread and keep-alive.
lumora_add_gtest(session_client_test
  SOURCES session_client_test.cpp
  LIBS KDL_PJCON
  TIMEOUT 180)

# The control channel against the projector peer's session side.
lumora_add_gtest(session_control_peer_test
  SOURCES session_control_peer_test.cpp PrivateNetwork.cpp
  LIBS KDL_PJCON
  TIMEOUT 300)

# Threads meeting on one session client.
lumora_add_gtest(session_transport_tsan_test
  SOURCES session_transport_tsan_test.cpp
  LIBS KDL_PJCON
  TSAN
  TIMEOUT 180)

# Search manager: record operations, ids, list merging, pass rules on an
# injected clock, connect path.
lumora_add_gtest(search_manager_test
  SOURCES search_manager_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 120)

# Whole search passes against the projector peer on loopback.
lumora_add_gtest(search_pass_peer_test
  SOURCES search_pass_peer_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 180)

# Search manager: record operations, ids, list merging, pass rules on an
# injected clock, connect path.
lumora_add_gtest(search_manager_test
  SOURCES search_manager_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 120)

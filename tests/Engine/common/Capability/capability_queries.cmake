# Capability block queries and capability lists.
lumora_add_gtest(capability_query_tests
  SOURCES capability_queries_test.cpp capability_list_test.cpp
  LIBS KDL_NMANG)

# Capability block queries and capability lists.
lumora_add_gtest(capability_query_tests
  SOURCES CapabilityQueries_test.cpp CapabilityList_test.cpp
  LIBS KDL_NMANG)

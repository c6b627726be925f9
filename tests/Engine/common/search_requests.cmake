# Search requests, placeholders, analyses, USB-key paths, projectors from
# network names and the dongle.
lumora_add_gtest(search_requests_test
  SOURCES search_requests_test.cpp
  LIBS KDL_NMANG
  TIMEOUT 120)

# The list mutex against the dongle's callback thread, a search pass and the
# connect path.
lumora_add_gtest(search_list_tsan_test
  SOURCES search_list_tsan_test.cpp
  LIBS KDL_NMANG
  TSAN
  TIMEOUT 240)

# Network manager over the scripted network world and a NIC manager double:
# records, initialisation, environment and servers, lists, joins, USB key and
# the search thread's dispatch.
lumora_add_gtest(network_manager_test
  SOURCES network_manager_test.cpp
  LIBS KDL_NMANG LumoraPlatform
  TIMEOUT 180)

lumora_add_gtest(foundation_thread_tests SOURCES thread_mac_test.cpp wait_object_mac_test.cpp LIBS KDL_MCFD TSAN TIMEOUT 120)
lumora_add_gtest(foundation_tool_tests SOURCES tool_mac_test.cpp LIBS KDL_MCFD LumoraPlatform TSAN TIMEOUT 120)

# The log channels open their files when the library loads: each case runs a
# probe program of its own with its own HOME.
add_executable(log_channel_probe ${CMAKE_CURRENT_LIST_DIR}/log_channel_probe.cpp)
target_link_libraries(log_channel_probe PRIVATE KDL_MCFD)
lumora_add_gtest(foundation_log_tests SOURCES log_manager_mac_test.cpp LIBS KDL_MCFD TSAN TIMEOUT 120)
if(TARGET foundation_log_tests)
  add_dependencies(foundation_log_tests log_channel_probe)
  target_compile_definitions(foundation_log_tests PRIVATE LUMORA_LOG_PROBE="$<TARGET_FILE:log_channel_probe>")
endif()

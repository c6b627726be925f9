# Connection records, histories, lock-out and options of the application.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_connection_records_tests SOURCES support/AppTestMain.cpp connection_records_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  lumora_add_gtest(app_connection_history_tests SOURCES support/AppTestMain.cpp connection_history_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  lumora_add_gtest(app_tag_history_tests SOURCES support/AppTestMain.cpp tag_history_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  lumora_add_gtest(app_connection_code_limit_tests SOURCES support/AppTestMain.cpp connection_code_limit_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  lumora_add_gtest(app_options_settings_tests SOURCES support/AppTestMain.cpp options_settings_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  # The thread-sanitizer configuration builds none of these.
  foreach(program app_connection_history_tests app_tag_history_tests)
    if(TARGET ${program})
      target_compile_definitions(${program} PRIVATE APP_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden")
    endif()
  endforeach()
endif()

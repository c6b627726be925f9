# Connection records, histories, lock-out and options of the application.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_connection_records_tests SOURCES support/AppTestMain.cpp connection_records_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
endif()

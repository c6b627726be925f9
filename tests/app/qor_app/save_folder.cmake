# The save folder: checks, use cases and the folder view models.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_save_folder_tests SOURCES support/AppTestMain.cpp save_folder_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
endif()

# The main page's tests and its screenshots in the catalogue.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_main_page_tests SOURCES support/AppTestMain.cpp ui/main_page_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT "QT_SCALE_FACTOR=1;QT_FONT_DPI=96" TIMEOUT 120)
  # The catalogue program is declared by a later fragment.
  function(lumora_add_main_page_screens)
    if(TARGET app_screenshot_catalogue)
      target_sources(app_screenshot_catalogue PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/ui/catalogue/catalogue_main_page.cpp)
    endif()
  endfunction()
  cmake_language(DEFER CALL lumora_add_main_page_screens)
endif()

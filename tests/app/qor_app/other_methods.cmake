# The other-connection-methods page with the IP address entry, and the
# connection, restriction and survey dialogs.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_other_methods_tests SOURCES support/AppTestMain.cpp ui/other_methods_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT "QT_SCALE_FACTOR=1;QT_FONT_DPI=96" TIMEOUT 120)
  lumora_add_gtest(app_connection_dialogs_tests SOURCES support/AppTestMain.cpp ui/connection_dialogs_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT "QT_SCALE_FACTOR=1;QT_FONT_DPI=96" TIMEOUT 120)
endif()

# The catalogue's entries of these screens (its program is defined by the
# window's fragment, read after this one).
function(lumora_add_other_methods_catalogue)
  if(TARGET app_screenshot_catalogue)
    target_sources(app_screenshot_catalogue PRIVATE
      ${CMAKE_SOURCE_DIR}/tests/app/qor_app/ui/catalogue/catalogue_other_methods.cpp)
  endif()
endfunction()
cmake_language(DEFER CALL lumora_add_other_methods_catalogue)

# The first-run wizard, the settings, save-location and version pages and the
# legal-document links, offscreen.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_setting_pages_tests SOURCES support/AppTestMain.cpp ui/setting_pages_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT "QT_SCALE_FACTOR=1;QT_FONT_DPI=96" TIMEOUT 120)
  if(TARGET app_setting_pages_tests)
    target_compile_definitions(app_setting_pages_tests PRIVATE LUMORA_TEST_RESOURCES_DIR="${LUMORA_RESOURCES_DIR}")
  endif()
  lumora_add_gtest(app_init_wizard_tests SOURCES support/AppTestMain.cpp ui/init_wizard_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT "QT_SCALE_FACTOR=1;QT_FONT_DPI=96" TIMEOUT 120)
endif()

# The pages' screenshot entries join the catalogue program, which is defined
# in another fragment of this folder (hence deferred).
if(TARGET lumora_app_test_support)
  # The path is written into the deferred call now; a deferred call would
  # read CMAKE_CURRENT_LIST_DIR only when it runs.
  cmake_language(EVAL CODE "cmake_language(DEFER CALL target_sources app_screenshot_catalogue PRIVATE
                 [[${CMAKE_CURRENT_LIST_DIR}/ui/catalogue/catalogue_setting_pages.cpp]])")
endif()

# The window, its page stack, the common controls and the notification
# dialogs; the window service on a private Xvfb; the screenshot catalogue.
if(TARGET lumora_app_test_support)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
  set(ui_test_env "QT_SCALE_FACTOR=1;QT_FONT_DPI=96")
  lumora_add_gtest(app_ui_kit_tests SOURCES support/AppTestMain.cpp ui/ui_kit_test.cpp ui/toolkit_texts_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT ${ui_test_env} TIMEOUT 120)
  lumora_add_gtest(app_ui_window_tests SOURCES support/AppTestMain.cpp ui/ui_window_test.cpp
                   LIBS lumora_app_test_support Qt6::Test ENVIRONMENT ${ui_test_env} TIMEOUT 120)
  # These two run on X (their own Xvfb). libxkbcommon-x11, which Qt's X
  # platform loads, copies a keymap name with strndup past its terminator, so
  # the strict string checks are off for these programs only; libdbus keeps
  # one allocation for the life of the process.
  set(x11_asan_env
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=0:intercept_tls_get_addr=0"
    "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/ui/lsan-x11.supp"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
  add_executable(app_window_xvfb_tests ${CMAKE_CURRENT_LIST_DIR}/ui/window_xvfb_test.cpp)
  target_link_libraries(app_window_xvfb_tests PRIVATE lumora_app_test_support lumora_private_xvfb Qt6::Test GTest::gtest)
  add_test(NAME app_window_xvfb_tests COMMAND app_window_xvfb_tests)
  set_tests_properties(app_window_xvfb_tests PROPERTIES TIMEOUT 120 LABELS x11 ENVIRONMENT "${x11_asan_env}")

  add_executable(app_screenshot_catalogue
    ${CMAKE_CURRENT_LIST_DIR}/ui/catalogue/ScreenshotCatalogue.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/catalogue/LabelChecks.cpp
    ${CMAKE_CURRENT_LIST_DIR}/ui/catalogue/catalogue_window.cpp)
  target_include_directories(app_screenshot_catalogue PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ui/catalogue)
  target_link_libraries(app_screenshot_catalogue PRIVATE lumora_app_test_support lumora_private_xvfb)
  add_test(NAME app_screenshot_catalogue
           COMMAND app_screenshot_catalogue --out ${CMAKE_BINARY_DIR}/out/catalogue)
  set_tests_properties(app_screenshot_catalogue PROPERTIES TIMEOUT 1500 LABELS x11 ENVIRONMENT "${x11_asan_env}")
endif()

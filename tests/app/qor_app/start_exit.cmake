# The whole start sequence in an offscreen window over the fake engine
# library: the screens mounted, the main window shown, one exit sequence.
if(TARGET lumora_app_test_support AND TARGET fake_kdl_zevi)
  lumora_add_gtest(app_start_exit_tests SOURCES support/AppTestMain.cpp app_start_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 180)
  if(TARGET app_start_exit_tests)
    target_compile_definitions(app_start_exit_tests PRIVATE
      FAKE_ENGINE_CONTENTS="${CMAKE_BINARY_DIR}/app_engine_test/bundle/Contents")
    add_dependencies(app_start_exit_tests fake_kdl_zevi)
  endif()
endif()

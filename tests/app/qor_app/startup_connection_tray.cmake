# The connection manager over the engine use case and the fake engine
# library, and the tray menu over a recording tray service.
if(TARGET lumora_app_test_support AND TARGET fake_kdl_zevi)
  lumora_add_gtest(app_connection_manager_tests SOURCES support/AppTestMain.cpp connection_manager_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 180)
  if(TARGET app_connection_manager_tests)
    target_compile_definitions(app_connection_manager_tests PRIVATE
      FAKE_ENGINE_CONTENTS="${CMAKE_BINARY_DIR}/app_engine_test/bundle/Contents")
    add_dependencies(app_connection_manager_tests fake_kdl_zevi)
  endif()
endif()
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_startup_tray_tests SOURCES support/AppTestMain.cpp startup_tray_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
endif()

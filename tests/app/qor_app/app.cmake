# Tests of the application (each with the Qt test main of support/) library and the runner's channel host.
if(TARGET App AND TARGET lumora_runner_channels)
  add_library(lumora_app_test_support STATIC ${CMAKE_CURRENT_LIST_DIR}/support/Fakes.cpp)
  target_include_directories(lumora_app_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  target_link_libraries(lumora_app_test_support PUBLIC App lumora_runner_channels lumora_test_support GTest::gmock GTest::gtest)

  # A process that registers a bundle identifier as running until it is killed.
  add_executable(app_registry_holder ${CMAKE_CURRENT_LIST_DIR}/support/RegistryHolder.cpp)
  target_link_libraries(app_registry_holder PRIVATE LumoraPlatform)

  lumora_add_gtest(app_foundation_tests SOURCES support/AppTestMain.cpp app_foundation_test.cpp states_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  lumora_add_gtest(app_preference_store_tests SOURCES support/AppTestMain.cpp preference_store_test.cpp
                   LIBS lumora_app_test_support TSAN TIMEOUT 120)
  lumora_add_gtest(app_exclusive_access_tests SOURCES support/AppTestMain.cpp exclusive_access_test.cpp
                   LIBS lumora_app_test_support TSAN TIMEOUT 120)
  target_compile_definitions(app_exclusive_access_tests PRIVATE
    APP_REGISTRY_HOLDER="$<TARGET_FILE:app_registry_holder>")
  add_dependencies(app_exclusive_access_tests app_registry_holder)
  lumora_add_gtest(app_login_item_window_tests SOURCES support/AppTestMain.cpp login_item_test.cpp window_alignment_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
endif()

# The application's layers include only from the layers below them, and the
# check that holds them there names the file and the include that break them.
add_test(NAME app_layer_rules COMMAND ${CMAKE_SOURCE_DIR}/scripts/check_dependencies.sh ${CMAKE_SOURCE_DIR})
add_test(NAME app_layer_rules_check
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/layer_rules_test.sh ${CMAKE_SOURCE_DIR}/scripts/check_dependencies.sh)
# A hang guard: the check reads every source file, 60 to 90 s on two cores
# that other work keeps busy.
set_tests_properties(app_layer_rules app_layer_rules_check PROPERTIES TIMEOUT 900 LABELS rules)

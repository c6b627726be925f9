# The engine binding: driver, gateway and use case, over a fake engine
# library placed in test bundle trees as Frameworks/KDL_ZEVI.framework/KDL_ZEVI.
if(TARGET lumora_app_test_support)
  set(app_engine_root ${CMAKE_BINARY_DIR}/app_engine_test)
  set(app_engine_contents ${app_engine_root}/bundle/Contents)
  set(app_engine_missing_contents ${app_engine_root}/missing_entry/Contents)
  set(app_engine_decoy_dir ${app_engine_root}/decoy)
  file(MAKE_DIRECTORY ${app_engine_root}/empty/Contents)

  # fake_kdl_zevi: the engine; _missing: without QuorvUtils_StopSearch;
  # _decoy: what a working directory might hold (never to be loaded).
  foreach(variant IN ITEMS fake_kdl_zevi fake_kdl_zevi_missing fake_kdl_zevi_decoy)
    add_library(${variant} SHARED ${CMAKE_CURRENT_LIST_DIR}/fake_engine/FakeEngine.cpp)
    target_link_libraries(${variant} PRIVATE lumora_engine_headers Threads::Threads)
    set_target_properties(${variant} PROPERTIES OUTPUT_NAME KDL_ZEVI PREFIX "" SUFFIX "")
  endforeach()
  set_target_properties(fake_kdl_zevi PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${app_engine_contents}/Frameworks/KDL_ZEVI.framework)
  set_target_properties(fake_kdl_zevi_missing PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${app_engine_missing_contents}/Frameworks/KDL_ZEVI.framework)
  target_compile_definitions(fake_kdl_zevi_missing PRIVATE FAKE_ENGINE_WITHOUT_STOP_SEARCH)
  set_target_properties(fake_kdl_zevi_decoy PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${app_engine_decoy_dir}/KDL_ZEVI.framework)
  target_compile_definitions(fake_kdl_zevi_decoy PRIVATE FAKE_ENGINE_DECOY)

  lumora_add_gtest(app_engine_driver_tests
                   SOURCES support/AppTestMain.cpp engine_driver_test.cpp engine_conversion_test.cpp
                   LIBS lumora_app_test_support ${CMAKE_DL_LIBS} TSAN TIMEOUT 120)
  lumora_add_gtest(app_engine_gateway_tests SOURCES support/AppTestMain.cpp engine_gateway_test.cpp engine_end_to_end_test.cpp
                   LIBS lumora_app_test_support ${CMAKE_DL_LIBS} TSAN TIMEOUT 120)
  lumora_add_gtest(app_engine_usecase_tests SOURCES support/AppTestMain.cpp engine_usecase_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 120)
  foreach(program app_engine_driver_tests app_engine_gateway_tests app_engine_usecase_tests)
    if(TARGET ${program})
      target_compile_definitions(${program} PRIVATE
        FAKE_ENGINE_CONTENTS="${app_engine_contents}"
        FAKE_ENGINE_MISSING_CONTENTS="${app_engine_missing_contents}"
        FAKE_ENGINE_EMPTY_CONTENTS="${app_engine_root}/empty/Contents"
        FAKE_ENGINE_DECOY_DIR="${app_engine_decoy_dir}"
        CONNECTION_CODE_CONSTANTS="${CMAKE_SOURCE_DIR}/app/qor_app/Entity/ConnectionCodeConstants.h")
      add_dependencies(${program} fake_kdl_zevi fake_kdl_zevi_missing fake_kdl_zevi_decoy)
    endif()
  endforeach()
endif()

# Drawing-data reception, saving and conversion; the peer tests run the
# projector's web interface (tests/peers/projector_web_peer.py) on loopback.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_drawing_data_tests SOURCES support/AppTestMain.cpp drawing_data_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 180)
endif()
if(TARGET lumora_app_test_support AND TARGET qdf_conv_script_assets)
  lumora_add_gtest(app_drawing_data_peer_tests SOURCES support/AppTestMain.cpp drawing_data_peer_test.cpp
                   LIBS lumora_app_test_support PkgConfig::LIBZIP TIMEOUT 600
                   ENVIRONMENT "LUMORA_RESOURCES_DIR=${LUMORA_RESOURCES_DIR}")
  # The same cases without the converter (its script engine and thread
  # library are not instrumented), for the thread sanitizer.
  lumora_add_gtest(app_drawing_data_http_tests SOURCES support/AppTestMain.cpp drawing_data_peer_test.cpp
                   LIBS lumora_app_test_support PkgConfig::LIBZIP TSAN TIMEOUT 600)
  foreach(program app_drawing_data_peer_tests app_drawing_data_http_tests)
    if(TARGET ${program})
      add_dependencies(${program} qdf_conv_script_assets)
      target_compile_definitions(${program} PRIVATE
        LUMORA_SAMPLE_DRAWING="${CMAKE_SOURCE_DIR}/scripts/sample_drawing.py"
        LUMORA_WEB_ACCOUNT_FILE="${CMAKE_SOURCE_DIR}/app/qor_app/Resources/web_interface_account.json")
    endif()
  endforeach()
  if(TARGET app_drawing_data_http_tests)
    target_compile_definitions(app_drawing_data_http_tests PRIVATE LUMORA_HTTP_ONLY)
  endif()
endif()
# The converter's records in the application's log, by the application's level.
if(TARGET lumora_app_test_support AND TARGET qdf_conv_script_assets)
  lumora_add_gtest(app_converter_log_tests SOURCES support/AppTestMain.cpp converter_log_test.cpp
                   LIBS lumora_app_test_support PkgConfig::LIBZIP
                   ENVIRONMENT "LUMORA_RESOURCES_DIR=${LUMORA_RESOURCES_DIR}")
  if(TARGET app_converter_log_tests)
    add_dependencies(app_converter_log_tests qdf_conv_script_assets)
    # The converter's record type, which the application keeps to itself.
    target_include_directories(app_converter_log_tests PRIVATE $<TARGET_PROPERTY:qdf_conv,INTERFACE_INCLUDE_DIRECTORIES>)
  endif()
endif()

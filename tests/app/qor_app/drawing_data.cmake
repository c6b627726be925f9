# Drawing-data reception, saving and conversion; the peer tests run the
# projector's web interface (tests/peers/projector_web_peer.py) on loopback.
if(TARGET lumora_app_test_support)
  lumora_add_gtest(app_drawing_data_tests SOURCES support/AppTestMain.cpp drawing_data_test.cpp
                   LIBS lumora_app_test_support TIMEOUT 180)
endif()
if(TARGET lumora_app_test_support AND TARGET qdf_conv_script_assets)
  lumora_add_gtest(app_drawing_data_peer_tests SOURCES support/AppTestMain.cpp drawing_data_peer_test.cpp
                   LIBS lumora_app_test_support PkgConfig::LIBZIP TSAN TIMEOUT 600
                   ENVIRONMENT "LUMORA_RESOURCES_DIR=${LUMORA_RESOURCES_DIR}")
  if(TARGET app_drawing_data_peer_tests)
    add_dependencies(app_drawing_data_peer_tests qdf_conv_script_assets)
    target_compile_definitions(app_drawing_data_peer_tests PRIVATE
      LUMORA_SAMPLE_DRAWING="${CMAKE_SOURCE_DIR}/scripts/sample_drawing.py")
  endif()
endif()

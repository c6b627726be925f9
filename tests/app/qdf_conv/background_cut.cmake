# Background cuts made once when a file is added, and the fast PNG encoder.
if(TARGET qdf_conv)
  lumora_add_gtest(qdf_conv_background_cut_test SOURCES background_cut_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures PkgConfig::LIBZIP
                   ENVIRONMENT "LUMORA_RESOURCES_DIR=${LUMORA_RESOURCES_DIR}")
  if(TARGET qdf_conv_background_cut_test)
    add_dependencies(qdf_conv_background_cut_test qdf_conv_script_assets)
  endif()
endif()

# The converter's output side: model and JSON, script host, transformer,
# facade, and a whole conversion checked from the PPTX bytes. The programs
# that load the script assets find them in the build's bundle tree.
if(TARGET qdf_conv)
  set(qdf_conv_jsc_env "LUMORA_RESOURCES_DIR=${LUMORA_RESOURCES_DIR}")

  lumora_add_gtest(qdf_conv_model_test SOURCES pptxgenjs_model_test.cpp LIBS qdf_conv)
  lumora_add_gtest(qdf_conv_transformer_test SOURCES pptxgenjs_transformer_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures ENVIRONMENT ${qdf_conv_jsc_env})
  lumora_add_gtest(qdf_conv_script_host_test SOURCES javascript_runtime_test.cpp script_host_test.cpp
                   LIBS qdf_conv ENVIRONMENT ${qdf_conv_jsc_env})
  lumora_add_gtest(qdf_conv_converter_test SOURCES presentation_converter_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures ENVIRONMENT ${qdf_conv_jsc_env})
  lumora_add_gtest(qdf_conv_end_to_end_test SOURCES pptx_end_to_end_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures PkgConfig::LIBZIP PkgConfig::PUGIXML
                   ENVIRONMENT ${qdf_conv_jsc_env} TIMEOUT 1200)
  # The demo's sample drawing, as convert.sh and the demo projector make it.
  lumora_add_gtest(qdf_conv_demo_sample_test SOURCES demo_sample_test.cpp
                   LIBS qdf_conv PkgConfig::LIBZIP PkgConfig::PUGIXML ENVIRONMENT ${qdf_conv_jsc_env})
  foreach(test_program qdf_conv_converter_test qdf_conv_end_to_end_test qdf_conv_script_host_test
                       qdf_conv_demo_sample_test)
    if(TARGET ${test_program})
      add_dependencies(${test_program} qdf_conv_script_assets)
    endif()
  endforeach()
endif()

# QDF2 -> PPTX conversion and the presentation JSON hand-over to the script.
if(TARGET qdf_conv)
  lumora_add_bench(qdf2pptx_bench SOURCES qdf2pptx_bench.cpp LIBS qdf_conv PkgConfig::LIBZIP)
  if(TARGET qdf2pptx_bench)
    target_compile_definitions(qdf2pptx_bench PRIVATE LUMORA_RESOURCES_DIR="${LUMORA_RESOURCES_DIR}")
    add_dependencies(qdf2pptx_bench qdf_conv_script_assets)
  endif()
endif()

# Presentation output: the presentation model and its JSON, the script host
# on JavaScriptCore, the shape transformer and the converter facade; the four
# script assets bundled into the application's Resources; and a small
# command-line converter for tests and benchmarks (not installed).
lumora_library_sources(qdf_conv
  SOURCES
    ../src/presentation/PresentationConverter.cpp
    ../src/presentation/PresentationRecords.cpp
    ../src/presentation/Qdf2Convert.cpp
    ../src/presentation/library/pptxgenjs/Base64Decode.cpp
    ../src/presentation/library/pptxgenjs/JavascriptRuntimeWrapper.cpp
    ../src/presentation/library/pptxgenjs/PptxGenWithJsRuntime.cpp
    ../src/presentation/library/pptxgenjs/PptxgenjsLibrary.cpp
    ../src/presentation/library/pptxgenjs/PptxgenjsModel.cpp
    ../src/presentation/library/pptxgenjs/PptxgenjsTransformer.cpp
    ../src/presentation/library/pptxgenjs/ScriptAssets.cpp
    ../src/presentation/library/pptxgenjs/ScriptText.cpp
  PUBLIC_LINKS PkgConfig::JSC TBB::tbb ${CMAKE_DL_LIBS})

# Script assets, at the paths the script host reads them from. JSZip and
# PptxGenJS come from npm (pinned by assets/package-lock.json; scripts/setup.sh
# installs them), the polyfills and the glue script are ours.
set(QDF_CONV_NPM_DIR ${CMAKE_CURRENT_LIST_DIR}/../assets/node_modules)
set(QDF_CONV_JS_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/../src/presentation/js)
set(QDF_CONV_JS_OUTPUT_DIR ${LUMORA_RESOURCES_DIR}/packages/qdf_conv/src/presentation/js)
set(qdf_conv_asset_pairs
  "${QDF_CONV_JS_SOURCE_DIR}/polyfill.js|polyfill.min.js"
  "${QDF_CONV_NPM_DIR}/jszip/dist/jszip.min.js|jszip.min.js"
  "${QDF_CONV_NPM_DIR}/pptxgenjs/dist/pptxgen.min.js|pptxgen.js"
  "${QDF_CONV_JS_SOURCE_DIR}/qdf_conv.js|qdf_conv.js")
set(qdf_conv_asset_outputs)
foreach(pair IN LISTS qdf_conv_asset_pairs)
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 source)
  list(GET pair 1 name)
  get_filename_component(source ${source} ABSOLUTE)
  set(source_dependency)
  if(EXISTS ${source})
    set(source_dependency ${source})
  endif()
  add_custom_command(
    OUTPUT ${QDF_CONV_JS_OUTPUT_DIR}/${name}
    COMMAND ${CMAKE_COMMAND} -DSOURCE=${source} -DDESTINATION=${QDF_CONV_JS_OUTPUT_DIR}/${name}
            -P ${CMAKE_CURRENT_LIST_DIR}/../assets/copy_script_asset.cmake
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../assets/copy_script_asset.cmake
            ${CMAKE_CURRENT_LIST_DIR}/../assets/package-lock.json
            ${source_dependency}
    COMMENT "Script asset ${name}"
    VERBATIM)
  list(APPEND qdf_conv_asset_outputs ${QDF_CONV_JS_OUTPUT_DIR}/${name})
endforeach()
add_custom_target(qdf_conv_script_assets ALL DEPENDS ${qdf_conv_asset_outputs})

if(NOT LUMORA_TSAN_ONLY)
  add_executable(qdf2pptx ${CMAKE_CURRENT_LIST_DIR}/../tools/qdf2pptx.cpp)
  target_link_libraries(qdf2pptx PRIVATE qdf_conv)
  target_compile_definitions(qdf2pptx PRIVATE LUMORA_RESOURCES_DIR="${LUMORA_RESOURCES_DIR}")
  add_dependencies(qdf2pptx qdf_conv_script_assets)
endif()

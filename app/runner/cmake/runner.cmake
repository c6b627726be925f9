# The runner's channel host (a static library the tests use too) and the
# runner executable "Corvane Lumora" in the bundle's MacOS folder.
if(TARGET App)
  add_library(lumora_runner_channels STATIC ${CMAKE_CURRENT_LIST_DIR}/../RunnerChannels.cpp)
  target_link_libraries(lumora_runner_channels PUBLIC App LumoraPlatform)

  add_executable(lumora_runner ${CMAKE_CURRENT_LIST_DIR}/../main.cpp)
  target_link_libraries(lumora_runner PRIVATE lumora_runner_channels App LumoraPlatform)
  set_target_properties(lumora_runner PROPERTIES
    OUTPUT_NAME "Corvane Lumora"
    RUNTIME_OUTPUT_DIRECTORY ${LUMORA_MACOS_DIR}
    BUILD_RPATH "$ORIGIN/../Frameworks")

  # What the application and the engine load by name at run time, or find in
  # the bundle, is linked by nobody: the runner depends on every target that
  # writes into the bundle, so any build that makes the runner makes the
  # whole bundle. Trees that leave the application out (thread checks) have
  # none of them.
  # The test runner_bundle_complete compares this with the build graph.
  set(lumora_bundle_parts
    KDL_ZEVI                   # the engine (and the engine libraries it links)
    ipp80                      # the resize library
    WebRTCManager              # the WebRTC media library
    LumoraAudioHostInterface   # the audio device's platform services
    CorvaneProjectionAudio     # the audio device's plug-in
    waiting_images             # Resources/image
    app_ui_assets              # Resources/assets
    app_legal_documents        # Resources/Legal
    app_web_interface_account  # Resources/web_interface_account.json
    qdf_conv_script_assets)    # Resources/packages
  foreach(part IN LISTS lumora_bundle_parts)
    if(TARGET ${part})
      add_dependencies(lumora_runner ${part})
    endif()
  endforeach()
endif()

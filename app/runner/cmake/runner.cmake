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
endif()

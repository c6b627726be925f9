# The virtual audio device: its platform services, its loopback store, and
# the plug-in driven through a test host that loads it as the server does.
if(TARGET CorvaneProjectionAudio)
  add_library(audio_plugin_test_host STATIC ${CMAKE_CURRENT_LIST_DIR}/support/AudioPlugInHost.cpp)
  target_include_directories(audio_plugin_test_host PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support ${CMAKE_SOURCE_DIR}/AudioDriver)
  target_link_libraries(audio_plugin_test_host PUBLIC lumora_test_support LumoraAudioHostInterface GTest::gtest ${CMAKE_DL_LIBS})
  target_compile_definitions(audio_plugin_test_host PUBLIC
    AUDIO_PLUGIN_BUNDLE_DIR="$<TARGET_FILE_DIR:CorvaneProjectionAudio>/..")
  add_dependencies(audio_plugin_test_host CorvaneProjectionAudio)

  lumora_add_gtest(audio_platform_test SOURCES audio_platform_test.cpp LIBS LumoraAudioHostInterface TIMEOUT 60)
  lumora_add_gtest(audio_ring_buffer_test SOURCES zk_audio_buffer_test.cpp LIBS CorvaneProjectionAudio TIMEOUT 60)
  lumora_add_gtest(audio_plugin_test SOURCES audio_plug_in_properties_test.cpp audio_plug_in_io_test.cpp
    LIBS audio_plugin_test_host TIMEOUT 120)
  lumora_add_gtest(audio_plugin_threads_test SOURCES audio_plug_in_threads_test.cpp
    LIBS audio_plugin_test_host TSAN TIMEOUT 120)
  # Four-character codes are written as multi-character literals in tests.
  foreach(test audio_plugin_test audio_plugin_threads_test)
    if(TARGET ${test})
      target_compile_options(${test} PRIVATE -Wno-multichar)
    endif()
  endforeach()
endif()

# The audio platform layer: the converter, and the PulseAudio backend on a
# private server of each test's own.
include(${CMAKE_CURRENT_LIST_DIR}/../support/private_pulse.cmake)
lumora_add_gtest(audio_converter_test SOURCES Audio/audio_converter_test.cpp LIBS LumoraPlatform TIMEOUT 120)
lumora_add_gtest(pulse_audio_system_test SOURCES Audio/pulse_audio_system_test.cpp
  LIBS LumoraPlatform lumora_private_pulse TIMEOUT 180)
foreach(test audio_converter_test pulse_audio_system_test)
  if(TARGET ${test})
    target_include_directories(${test} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/Audio)
  endif()
endforeach()

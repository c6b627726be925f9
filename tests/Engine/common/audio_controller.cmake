# The audio controller on the scripted audio system, under ThreadSanitizer
# where its threads meet, and end to end on a private PulseAudio server.
if(TARGET KDL_PJCON)
  include(${CMAKE_CURRENT_LIST_DIR}/../../support/private_pulse.cmake)
  lumora_add_gtest(audio_controller_test SOURCES audio_controller_test.cpp
    LIBS KDL_PJCON GTest::gmock TIMEOUT 300)
  lumora_add_gtest(audio_controller_tsan_test SOURCES audio_controller_tsan_test.cpp
    LIBS KDL_PJCON TSAN TIMEOUT 300)
  lumora_add_gtest(audio_controller_pulse_test SOURCES audio_controller_pulse_test.cpp
    LIBS KDL_PJCON lumora_private_pulse TIMEOUT 300)
endif()

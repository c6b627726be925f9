# WebRTC end to end: the projector peer's request, the session client's
# offer through the projection controller's wrapper and the media library,
# the peer's answer and the frames it decodes (private Xvfb and PulseAudio).
include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
include(${CMAKE_SOURCE_DIR}/tests/support/private_pulse.cmake)
if(TARGET WebRTCManager AND TARGET KDL_PJCON AND NOT LUMORA_TSAN_ONLY)
  lumora_add_gtest(webrtc_signalling_media_test SOURCES webrtc_signalling_media_test.cpp
    LIBS KDL_PJCON lumora_private_xvfb lumora_private_pulse PkgConfig::X11LIBS TIMEOUT 300
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/webrtc-lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0)
  target_include_directories(webrtc_signalling_media_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/Engine/common)
  add_dependencies(webrtc_signalling_media_test WebRTCManager)
endif()

# The WebRTC media library with the Python answerer on loopback, a private
# Xvfb and a private PulseAudio server.
include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
include(${CMAKE_SOURCE_DIR}/tests/support/private_pulse.cmake)
if(TARGET WebRTCManager AND NOT LUMORA_TSAN_ONLY)
  lumora_add_gtest(webrtc_library_test SOURCES webrtc_library_test.cpp
    LIBS lumora_engine_headers lumora_private_xvfb lumora_private_pulse PkgConfig::X11LIBS ${CMAKE_DL_LIBS} TIMEOUT 300
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/webrtc-lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0)
  add_dependencies(webrtc_library_test WebRTCManager)
endif()
# The interface choice in a private network namespace with two interfaces.
if(TARGET WebRTCManager AND NOT LUMORA_TSAN_ONLY)
  lumora_add_gtest(webrtc_interface_choice_test
    SOURCES webrtc_interface_choice_test.cpp ../Engine/common/PrivateNetwork.cpp
    LIBS lumora_engine_headers lumora_private_xvfb lumora_private_pulse ${CMAKE_DL_LIBS} TIMEOUT 120
    ENVIRONMENT LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/webrtc-lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0)
  add_dependencies(webrtc_interface_choice_test WebRTCManager)
endif()

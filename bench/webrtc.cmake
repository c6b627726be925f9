# Frames and bytes per second of the WebRTC media library against a bare
# GStreamer pipeline with the same source and encoder settings, on private
# Xvfb screens and a private PulseAudio server.
if(TARGET WebRTCManager)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_pulse.cmake)
  pkg_check_modules(LUMORA_WEBRTC_BENCH_GST IMPORTED_TARGET gstreamer-1.0 gstreamer-sdp-1.0 gstreamer-webrtc-1.0)
  if(LUMORA_WEBRTC_BENCH_GST_FOUND)
    lumora_add_bench(webrtc_bench SOURCES webrtc_bench.cpp
      LIBS PkgConfig::LUMORA_WEBRTC_BENCH_GST PkgConfig::X11LIBS lumora_private_xvfb lumora_private_pulse
           lumora_test_support ${CMAKE_DL_LIBS})
  endif()
  if(TARGET webrtc_bench)
    target_include_directories(webrtc_bench PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/tests)
    target_compile_definitions(webrtc_bench PRIVATE WEBRTC_LIBRARY_PATH="$<TARGET_FILE:WebRTCManager>")
    add_dependencies(webrtc_bench WebRTCManager)
  endif()
endif()

# The WebRTC library's run-time binding against two stand-in libraries: one
# complete, one without WebRTC_SetUseDisplayID. In the ThreadSanitizer tree
# too: the wrapper is called from several threads.
add_library(fake_webrtc_manager SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeWebRTCManager.cpp)
target_include_directories(fake_webrtc_manager PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
add_library(fake_webrtc_manager_partial SHARED ${CMAKE_CURRENT_LIST_DIR}/FakeWebRTCManager.cpp)
target_include_directories(fake_webrtc_manager_partial PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(fake_webrtc_manager_partial PRIVATE FAKE_WEBRTC_WITHOUT_DISPLAY_ID)

lumora_add_gtest(webrtc_wrapper_test SOURCES webrtc_wrapper_test.cpp LIBS KDL_PJCON ${CMAKE_DL_LIBS} TSAN TIMEOUT 60)
target_compile_definitions(webrtc_wrapper_test PRIVATE
  FAKE_WEBRTC_LIBRARY="$<TARGET_FILE:fake_webrtc_manager>"
  FAKE_WEBRTC_PARTIAL_LIBRARY="$<TARGET_FILE:fake_webrtc_manager_partial>")
add_dependencies(webrtc_wrapper_test fake_webrtc_manager fake_webrtc_manager_partial)

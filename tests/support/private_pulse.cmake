# The private PulseAudio server of the audio tests and the latency benchmark
# (included by the fragments that use it, whichever is read first).
include_guard(GLOBAL)
add_library(lumora_private_pulse STATIC ${CMAKE_CURRENT_LIST_DIR}/PrivatePulseServer.cpp)
target_include_directories(lumora_private_pulse PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(lumora_private_pulse PUBLIC lumora_test_support)

# The private Xvfb of the X11 display tests (included by the fragments that
# use it, whichever is read first).
include_guard(GLOBAL)
add_library(lumora_private_xvfb STATIC ${CMAKE_CURRENT_LIST_DIR}/PrivateXvfb.cpp)
target_include_directories(lumora_private_xvfb PUBLIC ${CMAKE_CURRENT_LIST_DIR})

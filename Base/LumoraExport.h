#pragma once
// The libraries build with hidden visibility; what other libraries, the
// application and the tests use is exported with these markers.
#define LUMORA_EXPORT __attribute__((visibility("default")))
#define LUMORA_C_EXPORT extern "C" __attribute__((visibility("default")))

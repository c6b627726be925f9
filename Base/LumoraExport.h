#pragma once
// The libraries build with hidden visibility; what other libraries, the
// application and the tests use is exported with these markers.
#define LUMORA_EXPORT __attribute__((visibility("default")))
#define LUMORA_C_EXPORT extern "C" __attribute__((visibility("default")))
// Test hooks (functions that swap a library's collaborators) are exported
// only from the test build of their library, never from the bundle's.
#if defined(LUMORA_EXPORT_TEST_HOOKS)
#define LUMORA_TEST_HOOK __attribute__((visibility("default")))
#else
#define LUMORA_TEST_HOOK
#endif

lumora_add_gtest(resize_tests SOURCES resize_test.cpp LIBS ipp80)
# Not labelled TSAN: the system's libtbb is not instrumented, so the thread
# sanitizer cannot see its task hand-off and reports TBB's own internals.
lumora_add_gtest(resize_concurrency_tests SOURCES resize_concurrency_test.cpp LIBS ipp80)

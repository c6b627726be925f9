lumora_add_gtest(resize_tests SOURCES resize_test.cpp LIBS ipp80)
lumora_add_gtest(resize_concurrency_tests SOURCES resize_concurrency_test.cpp LIBS ipp80 TSAN)

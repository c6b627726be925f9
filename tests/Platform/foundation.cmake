lumora_add_gtest(platform_foundation_tests SOURCES Platform_test.cpp LIBS LumoraPlatform TSAN TIMEOUT 60)

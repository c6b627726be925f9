lumora_add_gtest(platform_foundation_tests SOURCES platform_test.cpp LIBS LumoraPlatform TSAN TIMEOUT 60)

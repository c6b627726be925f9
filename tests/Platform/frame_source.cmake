lumora_add_gtest(frame_source_tests SOURCES frame_source_test.cpp LIBS LumoraPlatform TIMEOUT 60)

# Memory and id registries; sizes announced from several threads.
lumora_add_gtest(registries_tests SOURCES registries_test.cpp LIBS KDL_MCFD TSAN TIMEOUT 60)
# Tuning tables and the settings file (each case in a working directory of its own).
lumora_add_gtest(performance_info_tests SOURCES performance_info_test.cpp LIBS KDL_MCFD TSAN TIMEOUT 60)

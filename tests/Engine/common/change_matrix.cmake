lumora_add_gtest(change_matrix_tests SOURCES rect_matrix_test.cpp LIBS KDL_PJCON TIMEOUT 120)

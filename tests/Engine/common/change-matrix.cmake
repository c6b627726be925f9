lumora_add_gtest(change_matrix_tests SOURCES CRectMatrix_test.cpp LIBS KDL_PJCON TIMEOUT 120)

if(TARGET qdf_conv)
  add_library(qdf2_test_fixtures STATIC ${CMAKE_CURRENT_LIST_DIR}/Qdf2Fixtures.cpp)
  target_link_libraries(qdf2_test_fixtures PUBLIC qdf_conv PkgConfig::LIBZIP PkgConfig::LIBPNG GTest::gtest)
  target_include_directories(qdf2_test_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})

  lumora_add_gtest(qdf_conv_log_test SOURCES log_test.cpp LIBS qdf_conv)
  lumora_add_gtest(qdf2_svg_test SOURCES svg_values_test.cpp svg_parser_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures)
  lumora_add_gtest(qdf2_container_test SOURCES qdf2_container_test.cpp qdf2_image_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures)
  lumora_add_gtest(qdf2_robustness_test SOURCES qdf2_robustness_test.cpp
                   LIBS qdf_conv qdf2_test_fixtures)
endif()

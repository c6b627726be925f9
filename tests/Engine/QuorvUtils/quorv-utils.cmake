# The engine facade over a recording engine: entry points, use cases,
# converters, bounded event reads and the library's exported names.
lumora_add_gtest(quorv_utils_test
  SOURCES quorv_utils_test.cpp
  LIBS KDL_ZEVI
  TIMEOUT 120)
if(TARGET quorv_utils_test)
  target_compile_definitions(quorv_utils_test PRIVATE LUMORA_ENGINE_LIBRARY="$<TARGET_FILE:KDL_ZEVI>")
  set_property(TARGET quorv_utils_test APPEND PROPERTY BUILD_RPATH "$<TARGET_FILE_DIR:KDL_ZEVI>")
endif()

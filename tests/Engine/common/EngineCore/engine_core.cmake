# The engine object over doubles of its halves, through its C functions,
# and the library's dynamic symbol table.
# The programs link the library's test build (its hooks install the doubles);
# the names are checked on the bundle's own library.
lumora_add_gtest(engine_core_test
  SOURCES engine_core_test.cpp
  LIBS KDL_ZEVI_testing KDL_NMANG LumoraPlatform
  TIMEOUT 120)
if(TARGET engine_core_test)
  target_compile_definitions(engine_core_test PRIVATE LUMORA_ENGINE_LIBRARY="$<TARGET_FILE:KDL_ZEVI>")
  add_dependencies(engine_core_test KDL_ZEVI)
endif()

# Controller events racing Destroy.
lumora_add_gtest(engine_core_tsan_test
  SOURCES engine_core_tsan_test.cpp
  LIBS KDL_ZEVI_testing KDL_NMANG LumoraPlatform
  TSAN
  TIMEOUT 120)


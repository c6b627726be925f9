# The engine object over doubles of its halves, through its C functions,
# and the library's dynamic symbol table.
lumora_add_gtest(engine_core_test
  SOURCES engine_core_test.cpp
  LIBS KDL_ZEVI KDL_NMANG LumoraPlatform
  TIMEOUT 120)
if(TARGET engine_core_test)
  target_compile_definitions(engine_core_test PRIVATE LUMORA_ENGINE_LIBRARY="$<TARGET_FILE:KDL_ZEVI>")
endif()

# Controller events racing Destroy.
lumora_add_gtest(engine_core_tsan_test
  SOURCES engine_core_tsan_test.cpp
  LIBS KDL_ZEVI KDL_NMANG LumoraPlatform
  TSAN
  TIMEOUT 120)

# The engine library stands in its framework folder under its bare name.
foreach(test engine_core_test engine_core_tsan_test)
  if(TARGET ${test})
    set_property(TARGET ${test} APPEND PROPERTY BUILD_RPATH "$<TARGET_FILE_DIR:KDL_ZEVI>")
  endif()
endforeach()

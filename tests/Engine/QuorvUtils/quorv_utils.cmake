# The engine facade over a recording engine: entry points, use cases,
# converters, bounded event reads and the library's exported names.
# The programs link the library's test build (its hooks swap the facade's
# engine); the names are checked on the bundle's own library.
lumora_add_gtest(quorv_utils_test
  SOURCES quorv_utils_test.cpp
  LIBS KDL_ZEVI_testing
  TIMEOUT 120)
if(TARGET quorv_utils_test)
  target_compile_definitions(quorv_utils_test PRIVATE LUMORA_ENGINE_LIBRARY="$<TARGET_FILE:KDL_ZEVI>")
  add_dependencies(quorv_utils_test KDL_ZEVI)
endif()

# Engine threads and the caller at once (also run under AddressSanitizer).
lumora_add_gtest(quorv_utils_tsan_test
  SOURCES quorv_utils_tsan_test.cpp
  LIBS KDL_ZEVI_testing
  TSAN
  TIMEOUT 300)

# The interface's records mirrored in Python from the interface tables and
# checked through ctypes against what the library reads and writes; a small
# probe library plays the engine under the facade.
if(NOT LUMORA_TSAN_ONLY AND TARGET KDL_ZEVI)
  add_library(quorv_records_probe SHARED ${CMAKE_CURRENT_LIST_DIR}/RecordsProbe.cpp)
  target_link_libraries(quorv_records_probe PRIVATE KDL_ZEVI_testing)
  set_target_properties(quorv_records_probe PROPERTIES BUILD_RPATH "$<TARGET_FILE_DIR:KDL_ZEVI_testing>")
  add_test(NAME quorv_records_mirror
    COMMAND ${LUMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/quorv_records.py
            $<TARGET_FILE:KDL_ZEVI_testing> $<TARGET_FILE:quorv_records_probe>)
  set(records_environment "")
  if(LUMORA_ASAN_RUNTIME)
    # Python itself is not instrumented: the sanitizer runtime goes first,
    # without leak detection (why: python_host_asan_options in
    # tests/e2e/e2e_common.py).
    set(records_environment "LD_PRELOAD=${LUMORA_ASAN_RUNTIME};ASAN_OPTIONS=detect_leaks=0")
  endif()
  set_tests_properties(quorv_records_mirror PROPERTIES TIMEOUT 120 ENVIRONMENT "${records_environment}")
  # ctest builds nothing: the probe is built with the test programs.
  if(TARGET quorv_utils_test)
    add_dependencies(quorv_utils_test quorv_records_probe)
  endif()
endif()

# What the application's window hears when a session ends, through the
# engine's managers, session clients and controller of each generation.
lumora_add_gtest(session_end_reports_test
  SOURCES session_end_reports_test.cpp
  LIBS KDL_ZEVI_testing KDL_PJCON
  TIMEOUT 120)

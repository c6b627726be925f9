# End-to-end picture latency (latency_e2e.py): the real engine against the
# projector peer on private hosts. A Python program, not a Google Benchmark
# one: the target builds what it loads (the engine, and the image codec the
# projector's side decodes with) and writes build/bench/latency_e2e, which
# runs it with both; scripts/bench.sh runs that apart from the *_bench
# programs.
if(NOT LUMORA_TSAN_ONLY AND TARGET KDL_ZEVI AND TARGET Zvq)
  # In a sanitizer tree the driver's interpreter needs the runtime first.
  set(lumora_latency_preload)
  if(LUMORA_ASAN_RUNTIME)
    set(lumora_latency_preload "--preload ${LUMORA_ASAN_RUNTIME} ")
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/bench/latency_e2e
       CONTENT "#!/bin/sh\nexec ${LUMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/latency_e2e.py ${lumora_latency_preload}\
--engine $<TARGET_FILE:KDL_ZEVI> --codec $<TARGET_FILE:Zvq> \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  add_custom_target(latency_e2e)
  add_dependencies(latency_e2e KDL_ZEVI Zvq)
  add_dependencies(benchmarks latency_e2e)
endif()

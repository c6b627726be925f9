# End-to-end runs on private hosts (tests/e2e/e2e_harness.py: a PC and a
# projector network namespace joined by a veth pair, a private Xvfb and
# PulseAudio server, the projector peers): Python programs load the engine
# library from the bundle tree with ctypes and drive the whole road from the
# search to the disconnect. Skipped (exit 77) where namespaces cannot be made.
if(NOT LUMORA_TSAN_ONLY AND TARGET KDL_ZEVI)
  set(lumora_e2e_dir ${CMAKE_CURRENT_LIST_DIR})
  set(lumora_e2e_preload)
  if(LUMORA_ASAN_RUNTIME)
    # The interpreter is not instrumented: the sanitizer runtime must be
    # loaded first for the instrumented engine libraries.
    set(lumora_e2e_preload --preload ${LUMORA_ASAN_RUNTIME})
  endif()

  # lumora_add_e2e(<name> [HARNESS args...] PROGRAM file args...)
  function(lumora_add_e2e name)
    cmake_parse_arguments(A "" "" "HARNESS;PROGRAM" ${ARGN})
    add_test(NAME ${name}
             COMMAND ${LUMORA_PYTHON} ${lumora_e2e_dir}/e2e_harness.py ${lumora_e2e_preload} ${A_HARNESS}
                     -- ${LUMORA_PYTHON} ${A_PROGRAM})
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 600
      SKIP_RETURN_CODE 77
      LABELS e2e
      ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR}")
  endfunction()

  # The road through the engine's plain C functions.
  lumora_add_e2e(engine_road_e2e PROGRAM ${lumora_e2e_dir}/engine_road.py $<TARGET_FILE:KDL_ZEVI>)
  # Ending the engine while it is connected and sending.
  lumora_add_e2e(engine_destroy_connected_e2e PROGRAM ${lumora_e2e_dir}/engine_destroy_connected.py
                 $<TARGET_FILE:KDL_ZEVI>)
  # The same road through the C interface the application binds, from the
  # library in its framework folder of the bundle tree.
  lumora_add_e2e(quorv_utils_e2e PROGRAM ${lumora_e2e_dir}/quorv_road.py
                 ${LUMORA_FRAMEWORKS_DIR}/KDL_ZEVI.framework/KDL_ZEVI)
  # No sound server reachable: initialisation answers -2.
  lumora_add_e2e(quorv_utils_e2e_no_sound HARNESS --no-pulse PROGRAM ${lumora_e2e_dir}/quorv_road.py --no-sound
                 ${LUMORA_FRAMEWORKS_DIR}/KDL_ZEVI.framework/KDL_ZEVI)
endif()

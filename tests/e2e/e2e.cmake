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

  # Sessions one after another through the engine's plain C functions
  # against a projector that misbehaves in one way per session
  # (hostile_projector.py), for as long as the budget allows; a C++ program
  # linked to the engine, so that LeakSanitizer sees the whole run. One
  # engine at a time, as for the other real-engine tests. scripts/soak.sh
  # runs it at length for the figures in bench/results.
  add_executable(engine_soak ${lumora_e2e_dir}/engine_soak.cpp)
  target_link_libraries(engine_soak PRIVATE KDL_ZEVI Threads::Threads)
  # The library has no soname of its own: its folder goes on the run path.
  set_property(TARGET engine_soak APPEND PROPERTY BUILD_RPATH "$<TARGET_FILE_DIR:KDL_ZEVI>")
  set(LUMORA_SOAK_BUDGET 200 CACHE STRING "Seconds of hostile sessions in the engine_soak_e2e test")
  add_test(NAME engine_soak_e2e
           COMMAND ${LUMORA_PYTHON} ${lumora_e2e_dir}/e2e_harness.py --counter-mode --session-peer hostile_projector.py
                   --peer-lifetime 3600 -- $<TARGET_FILE:engine_soak> --budget ${LUMORA_SOAK_BUDGET})
  # A hang guard over the budget: the hosts' start and the last session
  # take seconds, more on two busy cores.
  math(EXPR lumora_soak_timeout "${LUMORA_SOAK_BUDGET} + 1000")
  set_tests_properties(engine_soak_e2e PROPERTIES
    TIMEOUT ${lumora_soak_timeout}
    SKIP_RETURN_CODE 77
    LABELS e2e
    RESOURCE_LOCK lumora_real_engine
    ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR}")

  # The application's window driven from outside as a person drives it,
  # started as scripts/run.sh starts it (network namespaces, private sound
  # server, a 1920 x 1080 Xvfb, a fresh profile) against the demo projector:
  # first-run pages, connect by code, share, the projector's picture and
  # sound, stop, disconnect, by address, by code under counter mode. Runs
  # this tree's bundle as it was built; the screenshots of each step stay in
  # the test's output folder.
  if(TARGET lumora_runner AND TARGET Zvq)
    set(lumora_window_out ${CMAKE_CURRENT_BINARY_DIR}/app_window_e2e)
    add_test(NAME app_window_e2e
             COMMAND ${CMAKE_COMMAND} -E env LUMORA_RUN_BUILD_DIR=${CMAKE_BINARY_DIR} LUMORA_RUN_SKIP_BUILD=1
                     ${CMAKE_SOURCE_DIR}/scripts/run.sh --projector --screen 1920x1080 --out ${lumora_window_out}
                     --drive ${LUMORA_PYTHON} ${lumora_e2e_dir}/app_window_road.py --codec $<TARGET_FILE:Zvq>)
    # A hang guard: about 200 s in the sanitizer tree on two quiet cores.
    set_tests_properties(app_window_e2e PROPERTIES
      TIMEOUT 1800
      SKIP_RETURN_CODE 77
      LABELS e2e
      # Alone: it times what reaches the projector (changes within 1 s, the
      # sound's rate), which the rest of the suite on the same cores would
      # measure instead; and one engine at a time, as for the real-engine tests.
      RUN_SERIAL TRUE
      RESOURCE_LOCK lumora_real_engine
      ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR};LUMORA_ASAN_RUNTIME=${LUMORA_ASAN_RUNTIME}")

    # A projector that vanishes while the window shares with it by code:
    # alive, killed, silent (no reset), the PC's link down, and killed with
    # the window left open until it shows the loss, then a new connection by
    # code. Each case a fresh run.sh run; the application must quit within
    # 5 s of SIGTERM and the new connection succeed. Ten runs of each case
    # are the acceptance run (-DLUMORA_VANISH_RUNS=10, about 50 minutes).
    set(LUMORA_VANISH_RUNS 1 CACHE STRING "Runs of each case in the app_vanish_e2e test")
    math(EXPR lumora_vanish_timeout "${LUMORA_VANISH_RUNS} * 5 * 300")
    add_test(NAME app_vanish_e2e
             COMMAND ${LUMORA_PYTHON} ${lumora_e2e_dir}/app_vanish_e2e.py --build ${CMAKE_BINARY_DIR}
                     --out ${CMAKE_CURRENT_BINARY_DIR}/app_vanish_e2e --runs ${LUMORA_VANISH_RUNS})
    set_tests_properties(app_vanish_e2e PROPERTIES
      TIMEOUT ${lumora_vanish_timeout}
      SKIP_RETURN_CODE 77
      LABELS e2e
      # Alone: it times the application's quit; one engine at a time.
      RUN_SERIAL TRUE
      RESOURCE_LOCK lumora_real_engine
      ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR}")
  endif()
endif()

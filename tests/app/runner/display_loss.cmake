# The application of the bundle loses its X server while it is connected to
# the harness's projector and capturing: it must end within 10 s through its
# exit sequence, without an abort or a sanitizer report. Runs inside
# tests/e2e/e2e_harness.py (private Xvfb, sound server, projector peers in
# network namespaces of their own); skipped (77) where those cannot be made.
if(TARGET lumora_runner AND TARGET KDL_ZEVI AND NOT LUMORA_TSAN_ONLY)
  add_test(NAME app_display_loss_exit_e2e
           COMMAND ${LUMORA_PYTHON} ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_harness.py
                   -- ${LUMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/display_loss_exit.py $<TARGET_FILE:lumora_runner>)
  set_tests_properties(app_display_loss_exit_e2e PROPERTIES
    TIMEOUT 400
    SKIP_RETURN_CODE 77
    LABELS e2e
    # The engine's single-instance lock is machine-wide: one engine at a time.
    RESOURCE_LOCK lumora_real_engine
    ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR}")
endif()

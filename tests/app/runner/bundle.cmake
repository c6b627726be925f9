# Building the runner alone makes the whole application bundle: read from the
# Ninja build graph, which takes a fraction of a second.
if(TARGET lumora_runner AND CMAKE_GENERATOR STREQUAL "Ninja")
  add_test(NAME runner_bundle_complete
    COMMAND ${LUMORA_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/check_bundle_dependencies.py
            ${CMAKE_MAKE_PROGRAM} ${CMAKE_BINARY_DIR} ${CMAKE_BINARY_DIR}/Lumora.app lumora_runner)
  set_tests_properties(runner_bundle_complete PROPERTIES TIMEOUT 60)
endif()

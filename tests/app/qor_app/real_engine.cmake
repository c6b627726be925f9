# The application's engine layers over the real engine library of this build
# (Lumora.app/Contents/Frameworks/KDL_ZEVI.framework/KDL_ZEVI) against the
# projector peers: each program runs inside the PC namespace of the
# end-to-end hosts (tests/e2e/e2e_harness.py: a veth pair to the projector's
# namespace, a private Xvfb and PulseAudio server). Skipped (exit 77) where
# no namespace can be made; a program started without the harness skips its
# cases with that reason.
if(TARGET lumora_app_test_support AND TARGET KDL_ZEVI AND NOT LUMORA_TSAN_ONLY)
  function(lumora_add_real_engine_test name)
    cmake_parse_arguments(A "" "" "SOURCES;ENVIRONMENT;LIBS" ${ARGN})
    set(sources)
    foreach(source IN LISTS A_SOURCES)
      list(APPEND sources ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/${source})
    endforeach()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE lumora_app_test_support lumora_test_support GTest::gmock GTest::gtest ${A_LIBS})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_FUNCTION_LIST_DIR})
    lumora_use_test_code_options(${name})
    # The engine is loaded at run time from the bundle, so it is built first.
    add_dependencies(${name} KDL_ZEVI)
    add_test(NAME ${name}
             COMMAND ${LUMORA_PYTHON} ${CMAKE_SOURCE_DIR}/tests/e2e/e2e_harness.py -- $<TARGET_FILE:${name}>)
    set_tests_properties(${name} PROPERTIES
      TIMEOUT 400
      SKIP_RETURN_CODE 77
      LABELS e2e
      # The engine's single-instance lock is machine-wide: one engine at a time.
      RESOURCE_LOCK lumora_real_engine
      ENVIRONMENT "LUMORA_PYTHON=${LUMORA_PYTHON};LUMORA_PEERS_DIR=${LUMORA_PEERS_DIR};QT_QPA_PLATFORM=offscreen;${A_ENVIRONMENT}")
  endfunction()

  lumora_add_real_engine_test(app_engine_usecase_real_engine_tests
    SOURCES support/AppTestMain.cpp real_engine/engine_usecase_real_engine_test.cpp)
  lumora_add_real_engine_test(app_real_engine_tests
    SOURCES support/AppTestMain.cpp real_engine/app_real_engine_test.cpp)
  # The connection manager joins a projector's access point by a six-digit
  # code over NetworkManager (python-dbusmock's, on a private bus); the
  # engine's network-interface manager library is linked for its factory
  # hook, which the engine loaded from the bundle shares.
  lumora_add_real_engine_test(app_access_point_real_engine_tests
    SOURCES support/AppTestMain.cpp real_engine/access_point_real_engine_test.cpp
    LIBS KDL_NMANG LumoraPlatform)
endif()

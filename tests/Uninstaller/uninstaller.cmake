# Tests of the uninstaller and the instance probe.
if(TARGET lumora_uninstaller AND TARGET instanceProbe)
  set(uninstaller_test_main ${CMAKE_SOURCE_DIR}/tests/app/qor_app/support/AppTestMain.cpp)
  lumora_add_gtest(uninstaller_tests
    SOURCES ${uninstaller_test_main} exclusive_access_check_test.cpp uninstall_script_test.cpp
            uninstaller_window_test.cpp uninstaller_strings_test.cpp
    LIBS lumora_uninstaller TIMEOUT 900)
  if(NOT TARGET uninstaller_tests)
    return()
  endif()
  target_compile_definitions(uninstaller_tests PRIVATE
    INSTANCE_PROBE="$<TARGET_FILE:instanceProbe>"
    UNINSTALL_SCRIPT="${UNINSTALLER_BUNDLE_DIR}/Resources/uninstall.sh"
    UNINSTALLER_L10N_DIR="${CMAKE_SOURCE_DIR}/Uninstaller/l10n"
    CMAKE_COMMAND_PATH="${CMAKE_COMMAND}")
  add_dependencies(uninstaller_tests instanceProbe Uninstaller)
endif()

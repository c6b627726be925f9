# Projector objects and their managers: the client-resolution choice, the
# boundary records and the part of the projection controller they use.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_manager_test
    SOURCES client_resolution_manager_test.cpp projection_control_records_test.cpp projection_controller_services_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)

  # Both generations' projectors after a failed picture send, on loopback.
  lumora_add_gtest(projector_send_failure_test
    SOURCES projector_send_failure_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)

  # The projector object and the network projector through a test generation.
  lumora_add_gtest(projector_test
    SOURCES projector_test.cpp projector_managers_test.cpp session_end_notices_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

# The send thread and the frame hand-off with the picture thread.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_send_tsan_test
    SOURCES projector_send_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 300)
endif()

# Channel requests on the session thread while connects and disconnects
# replace the channel builders.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_builders_tsan_test
    SOURCES projector_builders_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 300)
endif()

# The break-in answer to another computer's search (Python peer on loopback).
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_break_into_peer_test
    SOURCES projector_break_into_peer_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

# The attach manager and the picture controllers over fake displays.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_controller_test
    SOURCES picture_controller_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 300)
  if(TARGET picture_controller_test)
    add_dependencies(picture_controller_test ipp80)
  endif()
endif()

# Capture threads handing frames to projectors' send threads.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_controller_tsan_test
    SOURCES picture_controller_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 900
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tbb.tsan.supp")
  if(TARGET picture_controller_tsan_test)
    add_dependencies(picture_controller_tsan_test ipp80)
  endif()
endif()

# A projector taken off a display while the capture cycle waits for a
# stalled send.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_controller_remove_tsan_test
    SOURCES picture_controller_remove_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 900
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tbb.tsan.supp")
  if(TARGET picture_controller_remove_tsan_test)
    add_dependencies(picture_controller_remove_tsan_test ipp80)
  endif()
endif()

# What a picture controller shares with the send threads outlives every send
# under way: stop, removal and deletion while frames are still being sent.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_waiter_lifetime_tsan_test
    SOURCES picture_waiter_lifetime_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 900
    ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/support/tbb.tsan.supp")
  if(TARGET picture_waiter_lifetime_tsan_test)
    add_dependencies(picture_waiter_lifetime_tsan_test ipp80)
  endif()
endif()

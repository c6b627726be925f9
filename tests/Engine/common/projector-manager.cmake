# Projector objects and their managers: the client-resolution choice, the
# boundary records and the part of the projection controller they use.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_manager_test
    SOURCES ClientResolutionManager_test.cpp ProjectionControlRecords_test.cpp ProjectionController_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)

  # The projector object and the network projector through a test generation.
  lumora_add_gtest(projector_test
    SOURCES projector_test.cpp projector_managers_test.cpp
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

# The break-in answer to another computer's search (Python peer on loopback).
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_break_into_peer_test
    SOURCES projector_break_into_peer_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

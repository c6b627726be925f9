# Projector objects and their managers: the client-resolution choice, the
# boundary records and the part of the projection controller they use.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_manager_test
    SOURCES ClientResolutionManager_test.cpp ProjectionControlRecords_test.cpp ProjectionController_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)
endif()

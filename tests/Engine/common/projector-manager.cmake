# Projector objects and their managers: the client-resolution choice and
# the boundary records.
if(TARGET KDL_PJCON)
  lumora_add_gtest(client_resolution_test
    SOURCES ClientResolutionManager_test.cpp ProjectionControlRecords_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 60)
endif()

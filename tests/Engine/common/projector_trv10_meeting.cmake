# Several computer processes meeting on one multi-user projector peer.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_meeting_test
    SOURCES projector_trv10_meeting_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 300)
endif()

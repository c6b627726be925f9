# The multi-user manager's layout answers, user lists, notices and moderator
# rules through the handlers the session client calls.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_layout_test
    SOURCES projector_trv10_layout_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
endif()

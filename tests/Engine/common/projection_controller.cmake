# The projection controller as the engine drives it.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projection_controller_test
    SOURCES projection_controller_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

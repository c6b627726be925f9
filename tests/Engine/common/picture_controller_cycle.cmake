# The capture thread's cycle length on a scripted engine clock and the
# slide-show branch of the projection modes.
if(TARGET KDL_PJCON)
  lumora_add_gtest(picture_controller_cycle_test
    SOURCES picture_controller_cycle_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
  if(TARGET picture_controller_cycle_test)
    add_dependencies(picture_controller_cycle_test ipp80)
  endif()
endif()

# Scenes drawn on a private Xvfb reach the projector peer through a real
# multi-user session.
if(TARGET KDL_PJCON)
  include(${CMAKE_SOURCE_DIR}/tests/support/private_xvfb.cmake)
  lumora_add_gtest(picture_session_xvfb_test
    SOURCES picture_session_xvfb_test.cpp
    LIBS KDL_PJCON lumora_private_xvfb PkgConfig::X11LIBS
    TIMEOUT 300)
endif()

# The older single-user generation: its manager, projector and picture
# controller, alone and against the projector peer.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv_test
    SOURCES projector_trv_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
  if(TARGET projector_trv_test AND TARGET ipp80)
    add_dependencies(projector_trv_test ipp80)
  endif()
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv_session_test
    SOURCES projector_trv_session_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 300)
  if(TARGET projector_trv_session_test AND TARGET ipp80)
    add_dependencies(projector_trv_session_test ipp80)
  endif()
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv_tsan_test
    SOURCES projector_trv_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 300)
endif()
# The projection controller over the real multi-user generation.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projection_controller_roads_test
    SOURCES projection_controller_roads_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
endif()

# Delivery transfers, user-to-user commands, thumbnails, screen lock and the
# share-information thread of the multi-user manager.
if(TARGET KDL_PJCON)
  lumora_add_gtest(trv10_delivery_receiver_test
    SOURCES trv10_delivery_receiver_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
  lumora_add_gtest(projector_trv10_delivery_test
    SOURCES projector_trv10_delivery_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_u2u_test
    SOURCES projector_trv10_u2u_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_share_thread_test
    SOURCES projector_trv10_share_thread_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 180)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_share_session_test
    SOURCES projector_trv10_share_session_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 300)
endif()

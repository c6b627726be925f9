# The multi-user projector and manager. The share-information encryption and
# the key exchange are checked against tests/peers/session_crypto.py.
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_test
    SOURCES projector_trv10_test.cpp
    LIBS KDL_PJCON OpenSSL::Crypto
    TIMEOUT 180)
  lumora_add_gtest(projector_trv10_tsan_test
    SOURCES projector_trv10_tsan_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 120)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_manager_test
    SOURCES projector_trv10_manager_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 180)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_session_test
    SOURCES projector_trv10_session_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 300)
endif()

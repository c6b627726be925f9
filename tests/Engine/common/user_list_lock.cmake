# The audio permission's own-user test under the multi-user manager's
# user-list lock.
if(TARGET KDL_PJCON)
  lumora_add_gtest(user_list_lock_test
    SOURCES user_list_lock_test.cpp
    LIBS KDL_PJCON
    TIMEOUT 120)
endif()

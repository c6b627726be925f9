# The multi-user manager's projector logs against the projector and upload
# server peers, and its WebRTC step, queries, pen-forwarding run status and
# suspend notice.
find_package(nlohmann_json 3 QUIET)
if(TARGET KDL_PJCON AND TARGET nlohmann_json::nlohmann_json)
  lumora_add_gtest(projector_trv10_logs_test
    SOURCES projector_trv10_logs_test.cpp
    LIBS KDL_PJCON ZLIB::ZLIB nlohmann_json::nlohmann_json
    TSAN
    TIMEOUT 300)
endif()
if(TARGET KDL_PJCON)
  lumora_add_gtest(projector_trv10_status_test
    SOURCES projector_trv10_status_test.cpp
    LIBS KDL_PJCON
    TSAN
    TIMEOUT 120)
endif()

# Projector status and configuration logs and their exchange.
find_package(nlohmann_json 3 QUIET)
if(TARGET KDL_PJCON AND TARGET nlohmann_json::nlohmann_json)
  lumora_add_gtest(projector_logs_test
    SOURCES projector_logs_test.cpp
    LIBS KDL_PJCON LumoraPlatform ZLIB::ZLIB nlohmann_json::nlohmann_json)
endif()
# The log exchange end to end against the projector peer.
if(TARGET KDL_PJCON AND TARGET nlohmann_json::nlohmann_json)
  lumora_add_gtest(projector_log_peer_test
    SOURCES projector_log_peer_test.cpp
    LIBS KDL_PJCON ZLIB::ZLIB nlohmann_json::nlohmann_json
    TIMEOUT 180)
endif()

# The multi-user manager's projector-log exchange, WebRTC step and queries,
# pen-forwarding run status and suspend notice.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CProjectorManagerTRV10Logs.cpp
    ../common/CProjectorManagerTRV10Status.cpp)

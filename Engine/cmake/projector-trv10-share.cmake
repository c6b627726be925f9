# The multi-user manager's user-to-user commands, thumbnails, screen lock,
# delivery transfers and the share-information thread.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CTRV10DeliveryReceiver.cpp
    ../common/CShareInfomationMgr.cpp
    ../common/CProjectorManagerTRV10Delivery.cpp
    ../common/CProjectorManagerTRV10U2U.cpp)

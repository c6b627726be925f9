# Platform pieces the projection controller owns: the remote-control kit
# watch and its page keys, the external-process list and the sleep monitor's
# subscription (in Platform/System).
lumora_library_sources(KDL_PJCON
  SOURCES
    ../Mac/CommonMac/RemoteControlKitNotifier.cpp
    ../Mac/CommonMac/CPRCKControllerMac.cpp
    ../common/CExternalProcessManager.cpp)

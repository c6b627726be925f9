# Connection records and value sets, the SSID history, the connection and tag
# histories, the connection-code lock-out, the options and the settings.
lumora_library_sources(App
  SOURCES
    ../Entity/AppEntities.cpp
    ../Model/Driver/SSIDHistoryIODriver.cpp
    ../Model/UseCase/ConnectionRestrictionDialogUsecase.cpp)
lumora_library_sources(App
  SOURCES
    ../Model/Gateway/ConnectionHistoryIO.cpp
    ../Model/UseCase/ConnectionHistoryUseCase.cpp
    ../UI/State/ManagedConnectionInfoListState.cpp
    ../UI/ViewModel/ConnectionHistoryListManager.cpp)
lumora_library_sources(App
  SOURCES
    ../Model/Gateway/TagHistoryIO.cpp
    ../Model/UseCase/TagHistoryUseCase.cpp
    ../UI/ViewModel/TagHistoryManager.cpp)
lumora_library_sources(App
  SOURCES
    ../Model/UseCase/ConnectionCodeLimitUsecase.cpp
    ../UI/State/ConnectionCodeLimitState.cpp
    ../UI/ViewModel/ConnectionCodeLimitManager.cpp)
lumora_library_sources(App
  SOURCES
    ../Model/UseCase/AppOptionUsecase.cpp
    ../UI/ViewModel/SettingViewManager.cpp)

# The application framework: logger, text forms, service locator, tasks and
# time, message channels, observable states; the preference store, exclusive
# access, login item, window placement and support-folder files.
lumora_library_sources(App
  SOURCES
    ../AppEntry.cpp
    ../Utility/AppTime.cpp
    ../Utility/Async.cpp
    ../Utility/Logger.cpp
    ../Utility/MethodChannel.cpp
    ../Utility/ServiceLocator.cpp
    ../Utility/SupportDirectoryIO.cpp
    ../Utility/TextForm.cpp
    ../Utility/WindowAlignmentManager.cpp
    ../Model/Driver/OtherPlistIO.cpp
    ../Model/Driver/PlistIO.cpp
    ../Model/Driver/PreferenceStore.cpp
    ../Model/Gateway/CheckOtherAppRunningMac.cpp
    ../Model/Gateway/PersistenceService.cpp
    ../Model/Gateway/StartupService.cpp
    ../Model/UseCase/StartupUsecase.cpp
    ../UI/State/ConnectionStates.cpp
    ../UI/ViewModel/ViewModelInterfaces.cpp
  PUBLIC_LINKS Qt6::Core Qt6::Gui Qt6::Widgets QCoro6::Core nlohmann_json::nlohmann_json)

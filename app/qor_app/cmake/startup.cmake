# Start-up and exit: the duplicate-instance check, the wizard's view model and
# use case, the view models of the options, start records and login item, the
# root object's theme and display language, the main window's start and the
# exit sequence.
lumora_library_sources(App
  SOURCES
    ../Model/Gateway/CheckDuplicateInstance.cpp
    ../Model/UseCase/AppInitializeUseCase.cpp
    ../UI/ViewModel/WizardsViewModel.cpp
    ../UI/ViewModel/AppStartViewModels.cpp
    ../Startup/AppStartup.cpp)

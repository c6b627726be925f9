# The base save folder: choosing and checking it, the tag, and opening the
# day folder in the file browser.
lumora_library_sources(App
  SOURCES
    ../Model/Gateway/SaveFolderChecks.cpp
    ../Model/UseCase/SaveFolderUseCases.cpp
    ../UI/ViewModel/SaveFolderViewModels.cpp)

# The main page: connection-code entry, history list, save-folder panel and
# tags, the other-methods tooltip and the lock overlay.
lumora_library_sources(App
  SOURCES
    ../UI/View/Main/FilteredLineEdit.cpp
    ../UI/View/Main/MainViewServices.cpp
    ../UI/View/Main/ConnectionCodeView.cpp
    ../UI/View/Main/ProjectorListView.cpp
    ../UI/View/Main/MainView.cpp
    ../UI/View/SaveFolder/SaveFolderView.cpp)

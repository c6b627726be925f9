# The main page: connection-code entry, history list, save-folder panel and
# tags, the other-methods tooltip and the lock overlay.
find_package(Qt6 QUIET COMPONENTS Svg)
if(NOT Qt6Svg_FOUND)
  return()
endif()
lumora_library_sources(App
  SOURCES
    ../UI/View/Main/FilteredLineEdit.cpp
    ../UI/View/Main/MainViewServices.cpp
    ../UI/View/Main/ConnectionCodeView.cpp
    ../UI/View/Main/ProjectorListView.cpp
    ../UI/View/Main/MainView.cpp
    ../UI/View/SaveFolder/SaveFolderView.cpp)

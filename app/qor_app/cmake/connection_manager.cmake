# The connection manager, the tray menu and the tray service of the logic
# layer (the window services and the exit request are the window's, in
# UI/View/WindowService).
lumora_library_sources(App
  SOURCES
    ../Utility/TrayService.cpp
    ../UI/ViewModel/ConnectionManager.cpp
    ../UI/ViewModel/SystemTrayManager.cpp)

# The connection manager, the tray menu, the application's exit request and
# the window and tray services of the logic layer.
lumora_library_sources(App
  SOURCES
    ../Utility/ApplicationExit.cpp
    ../Utility/AppWindowService.cpp
    ../Utility/TrayService.cpp
    ../UI/ViewModel/ConnectionManager.cpp
    ../UI/ViewModel/SystemTrayManager.cpp)

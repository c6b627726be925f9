# The connection manager, the tray menu and the tray service of the logic
# layer (the window services they use and the exit request are declared in
# UI/ViewModel/AppWindowInterfaces).
lumora_library_sources(App
  SOURCES
    ../Utility/TrayService.cpp
    ../UI/Widget/QtTrayService.cpp
    ../UI/ViewModel/ConnectionManager.cpp
    ../UI/ViewModel/ConnectionMethods.cpp
    ../UI/ViewModel/ConnectionServices.cpp
    ../UI/ViewModel/DrawingDataReception.cpp
    ../UI/ViewModel/SystemTrayManager.cpp)

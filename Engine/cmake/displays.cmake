# Displays and the display manager, the pixel readers and the cursor reader.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CDisplay.cpp
    ../common/CDisplayManager.cpp
    ../Mac/CommonMac/CDisplayMac.cpp
    ../Mac/CommonMac/CDisplayManagerMac.cpp
    ../Mac/CommonMac/PixReader.cpp
    ../Mac/CommonMac/MouseCursor.cpp)

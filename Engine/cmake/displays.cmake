# Displays and the display manager, the pixel readers and the cursor reader.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CDisplay.cpp
    ../common/CDisplayManager.cpp
    ../Mac/CommonMac/CDisplayMac.cpp
    ../Mac/CommonMac/CDisplayManagerMac.cpp
    ../Mac/CommonMac/PixReader.cpp
    ../Mac/CommonMac/MouseCursor.cpp)
# Xlib's macros (None, Status, Bool, ...) would reach the sources compiled after
# this one in a batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../Mac/CommonMac/PixReader.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

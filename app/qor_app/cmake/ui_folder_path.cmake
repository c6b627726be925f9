# The folder-path box the save-location screens share.
find_package(Qt6 QUIET COMPONENTS Svg)
if(NOT Qt6Svg_FOUND)
  return()
endif()
lumora_library_sources(App SOURCES ../UI/View/SaveFolder/ShowFolderPathText.cpp)

# The folder-path box the save-location screens share.
lumora_library_sources(App SOURCES ../UI/View/SaveFolder/ShowFolderPathText.cpp)

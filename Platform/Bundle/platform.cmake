# The bundle's Info.plist, generated into the bundle tree at configure time.
set(LUMORA_BUNDLE_IDENTIFIER "com.corvane.projector.lumora")
configure_file(${CMAKE_CURRENT_LIST_DIR}/Info.plist.in ${LUMORA_BUNDLE_DIR}/Info.plist @ONLY)
lumora_library_sources(LumoraPlatform SOURCES Bundle.cpp LINKS ${CMAKE_DL_LIBS})

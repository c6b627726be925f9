lumora_library_sources(LumoraPlatform SOURCES Input.cpp XTestInput.cpp LINKS PkgConfig::X11LIBS)

lumora_library_sources(LumoraPlatform SOURCES Display.cpp X11Display.cpp LINKS PkgConfig::X11LIBS)

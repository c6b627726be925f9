lumora_library_sources(LumoraPlatform
  SOURCES Display.cpp X11Display.cpp X11Support.cpp X11FrameStream.cpp
  LINKS PkgConfig::X11LIBS)

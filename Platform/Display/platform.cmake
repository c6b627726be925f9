lumora_library_sources(LumoraPlatform
  SOURCES Display.cpp X11Display.cpp X11Support.cpp X11FrameStream.cpp
  LINKS PkgConfig::X11LIBS)
# Xlib's macros (None, Status, Bool, ...) would reach the sources compiled after
# these in a batch.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/X11Display.cpp ${CMAKE_CURRENT_LIST_DIR}/X11Support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11FrameStream.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

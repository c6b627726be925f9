# xcb only to ask whether the toolkit's own connection has failed
# (X11Connection.h); Xlib reaches xcb through libX11.
pkg_check_modules(LUMORA_XCB REQUIRED IMPORTED_TARGET GLOBAL xcb)
lumora_library_sources(LumoraPlatform
  SOURCES Display.cpp FrameSource.cpp X11Connection.cpp X11Display.cpp X11Support.cpp X11FrameStream.cpp
  LINKS PkgConfig::X11LIBS PkgConfig::LUMORA_XCB)
# Xlib's macros (None, Status, Bool, ...) would reach the sources compiled after
# these in a batch.
set_source_files_properties(
  ${CMAKE_CURRENT_LIST_DIR}/X11Connection.cpp ${CMAKE_CURRENT_LIST_DIR}/X11Display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/X11Support.cpp ${CMAKE_CURRENT_LIST_DIR}/X11FrameStream.cpp
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

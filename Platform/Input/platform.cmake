lumora_library_sources(LumoraPlatform SOURCES Input.cpp XTestInput.cpp LINKS PkgConfig::X11LIBS)
# Xlib's macros (None, Status, Bool, ...) would reach the sources compiled after
# this one in a batch.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/XTestInput.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)

# Whole-file replacement through a temporary file, fsync and rename.
lumora_library_sources(LumoraPlatform SOURCES AtomicFile.cpp)

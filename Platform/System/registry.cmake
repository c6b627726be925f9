# Running applications by bundle identifier: per-identifier lock files.
lumora_library_sources(LumoraPlatform SOURCES ApplicationRegistry.cpp)

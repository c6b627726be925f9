lumora_library_sources(LumoraPlatform SOURCES Paths.cpp)

lumora_library_sources(LumoraPlatform SOURCES Clock.cpp)

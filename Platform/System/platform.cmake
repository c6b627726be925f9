# Running-application queries (front application, slide-show state).
lumora_library_sources(LumoraPlatform SOURCES System.cpp)

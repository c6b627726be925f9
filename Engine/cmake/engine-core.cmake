# The engine object over the network manager and the projection controller,
# and its plain C entry points.
lumora_library_sources(KDL_ZEVI SOURCES
  ../common/CEngine.cpp
  ../common/EngineExports.cpp)

lumora_add_bench(resize_bench
  SOURCES resize_bench.cpp ../tests/codec/ScreenImages.cpp
  LIBS ipp80 TBB::tbb PkgConfig::SWSCALE)

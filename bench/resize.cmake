lumora_add_bench(resize_bench
  SOURCES resize_bench.cpp
  LIBS ipp80 lumora_screen_images TBB::tbb PkgConfig::SWSCALE)

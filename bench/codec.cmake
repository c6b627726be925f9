lumora_add_bench(codec_bench
  SOURCES codec_bench.cpp
  LIBS Zvq lumora_screen_images PkgConfig::TURBOJPEG ZLIB::ZLIB)

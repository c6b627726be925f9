lumora_add_bench(codec_bench
  SOURCES codec_bench.cpp ../tests/codec/ScreenImages.cpp
  LIBS Zvq PkgConfig::TURBOJPEG ZLIB::ZLIB)

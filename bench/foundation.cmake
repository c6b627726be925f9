if(TARGET KDL_MCFD AND TARGET PkgConfig::SWSCALE)
  lumora_add_bench(foundation_bench SOURCES foundation_bench.cpp LIBS KDL_MCFD PkgConfig::TURBOJPEG PkgConfig::SWSCALE)
endif()

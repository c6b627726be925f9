# Real screen frames (text, a dialog, a wallpaper) are drawn with Qt offscreen.
find_package(Qt6 QUIET COMPONENTS Widgets Svg)
if(Qt6_FOUND)
  add_library(lumora_bench_frames STATIC RealScreenFrames.cpp)
  target_link_libraries(lumora_bench_frames PUBLIC Qt6::Widgets Qt6::Svg)
  target_include_directories(lumora_bench_frames PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  lumora_add_bench(codec_bench
    SOURCES codec_bench.cpp
    LIBS Zvq ZvqCore lumora_bench_frames lumora_screen_images TBB::tbb PkgConfig::TURBOJPEG ZLIB::ZLIB)
endif()

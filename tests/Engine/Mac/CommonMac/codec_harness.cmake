# Every picture compressor through the shared codec harness.
lumora_add_gtest(picture_codec_harness_tests SOURCES picture_codec_harness_test.cpp
  LIBS KDL_PJCON Zvq lumora_codec_harness PkgConfig::TURBOJPEG TIMEOUT 300)

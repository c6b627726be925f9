lumora_add_gtest(fc5_codec_tests
  SOURCES fc5_format_test.cpp fc5_tables_test.cpp fc5_roundtrip_test.cpp fc5_checked_decoder_test.cpp fc5_banded_test.cpp
  LIBS Zvq ZvqCore lumora_screen_images)
lumora_add_gtest(fc5_concurrency_tests
  SOURCES fc5_concurrency_test.cpp
  LIBS Zvq ZvqCore lumora_screen_images
  TSAN)

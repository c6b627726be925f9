if(NOT TARGET PkgConfig::SAMPLERATE)
  pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)
endif()
lumora_library_sources(LumoraPlatform SOURCES Audio.cpp AudioConverter.cpp PulseAudioSystem.cpp
  LINKS PkgConfig::PULSE PkgConfig::SAMPLERATE)

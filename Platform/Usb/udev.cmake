# Registry notifications of whole USB devices over libudev.
pkg_check_modules(LUMORA_UDEV REQUIRED IMPORTED_TARGET libudev)
lumora_library_sources(LumoraPlatform SOURCES UdevUsb.cpp LibudevSource.cpp LINKS PkgConfig::LUMORA_UDEV)

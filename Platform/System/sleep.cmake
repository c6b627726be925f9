# The will-sleep notice: systemd-logind over GDBus, and a fake.
pkg_check_modules(LUMORA_GIO REQUIRED IMPORTED_TARGET gio-2.0 gio-unix-2.0)
lumora_library_sources(LumoraPlatform SOURCES SleepWatcher.cpp LogindSleepWatcher.cpp PrivateBus.cpp LINKS PkgConfig::LUMORA_GIO)

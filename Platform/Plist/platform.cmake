# Property lists through Debian's libplist: XML and binary reading, XML
# writing (atomically).
pkg_check_modules(LIBPLIST REQUIRED IMPORTED_TARGET libplist-2.0)
lumora_library_sources(LumoraPlatform SOURCES Plist.cpp LINKS PkgConfig::LIBPLIST)

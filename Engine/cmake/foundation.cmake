# Foundation of the engine: threads, wait objects, locks, log channels, system
# tools, the IP address value, and the colour filter and JPEG compressor that
# the bitmap-to-JPEG helper uses.
lumora_library_sources(KDL_MCFD
  SOURCES
    ../common/CWaitObject.cpp
    ../common/SyncroMCFD.cpp
    ../common/CIPAddress.cpp
    ../common/CColorFilter.cpp
    ../common/CPictureCompressor.cpp
    ../Mac/CommonMac/CPictureCompressorJPEGMac.cpp
    ../Mac/CommonMac_Foundation/CThreadMac.cpp
    ../Mac/CommonMac_Foundation/CWaitObjectMac.cpp
    ../Mac/CommonMac_Foundation/CLogManagerMac.cpp
    ../Mac/CommonMac_Foundation/CToolMac.cpp
  LINKS PkgConfig::TURBOJPEG ${CMAKE_DL_LIBS})

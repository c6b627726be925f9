# Building blocks of the capture pipeline: rectangle and range algebra, the
# colour checker, the picture calculator, bitmaps, the picture compressors
# (the JPEG one and the colour filter live in KDL_MCFD) and the resizer, which
# loads the resize library at run time.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CPObjects/CPObject.cpp
    ../common/CPObjects/CPRange.cpp
    ../common/CPObjects/CPRangeAdjuster.cpp
    ../common/CPObjects/CPRect.cpp
    ../common/CPObjects/CPRectAdjuster.cpp
    ../common/CPImageColorChecker.cpp
    ../common/CPictureCalculator.cpp
    ../common/CEncodeMemoryData.cpp
    ../common/CDIB.cpp
    ../common/PixelScaler.cpp
    ../Mac/CommonMac/CPictureCompressorRawMac.cpp
    ../Mac/CommonMac/CPictureCompressorZVQMac.cpp
    ../Mac/CommonMac/CPictureCompressorEmptyMac.cpp
    ../Mac/CommonMac/CIPPMac.cpp
    ../Mac/CommonMac/CGeometoryMac.cpp
  LINKS ${CMAKE_DL_LIBS})

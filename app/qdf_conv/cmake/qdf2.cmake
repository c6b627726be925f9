# Drawing-data reading: the conversion log and exceptions, the SVG value and
# element model with its parser, and the QDF2 container. libdeflate encodes
# background cuts quickly.
pkg_check_modules(LIBDEFLATE REQUIRED IMPORTED_TARGET GLOBAL libdeflate)

lumora_library_sources(qdf_conv
  SOURCES
    ../src/common/Log.cpp
    ../src/common/LogLevel.cpp
    ../src/qdf2/Number.cpp
    ../src/qdf2/Qdf2Container.cpp
    ../src/qdf2/SvgAttributeReaders.cpp
    ../src/qdf2/SvgElements.cpp
    ../src/qdf2/SvgEnums.cpp
    ../src/qdf2/SvgParser.cpp
    ../src/qdf2/SvgValues.cpp
    ../src/qdf2/TextUtil.cpp
    ../src/qdf2/platform/Base64.cpp
    ../src/qdf2/platform/PngCodec.cpp
    ../src/qdf2/platform/XmlDocument.cpp
    ../src/qdf2/platform/ZipReader.cpp
  PUBLIC_LINKS PkgConfig::LIBZIP PkgConfig::PUGIXML PkgConfig::LIBPNG PkgConfig::LIBDEFLATE TBB::tbb)

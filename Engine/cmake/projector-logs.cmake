# Projector status and configuration logs: the query list, the parsing of the
# projector's answers, the two JSON documents, gzip, this computer's agent
# information and the block-wise log exchange.
lumora_library_sources(KDL_PJCON
  SOURCES
    ../common/CProjectorLogManager.cpp
    ../common/CProjectorLogTransfer.cpp
    ../common/CCompressGzip.cpp
    ../Mac/CommonMac/CProjectorLogAgentInfoMac.cpp
  LINKS ZLIB::ZLIB OpenSSL::Crypto)

# Memory and id registries, performance tuning tables, keychain and
# slide-show queries, and the HTTPS log uploader.
lumora_library_sources(KDL_MCFD
  SOURCES
    ../common/CMemoryManager.cpp
    ../common/CDataClass.cpp
    ../common/CMakeUniqueID.cpp
    ../common/CMemList.cpp
    ../common/CPerformanceInfo.cpp
    ../Mac/CommonMac_Foundation/CKeyChainWrapper.cpp
    ../Mac/CommonMac_Foundation/CSlideShowMac.cpp
    ../Mac/CommonMac/CHttpCommunicationMac.cpp
    ../Mac/CommonMac/CHttpCommunicationMgr.cpp
  LINKS CURL::libcurl
  PUBLIC_LINKS TBB::tbb)

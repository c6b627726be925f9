# Socket layer: the BSD socket wrapper and the socket facade with its network
# and dongle channel implementations.
lumora_library_sources(KDL_MCFD SOURCES
  ../Mac/CommonMac/CWQSSocketMac.cpp
  ../common/CWQSSocketWrapping.cpp)

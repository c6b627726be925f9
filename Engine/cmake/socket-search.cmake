# Socket layer: the BSD socket wrapper and the socket facade with its network
# and dongle channel implementations.
lumora_library_sources(KDL_MCFD SOURCES
  ../Mac/CommonMac/CWQSSocketMac.cpp
  ../common/CWQSSocketWrapping.cpp)

# Search client, UDP search server, TCP search and display-keyword threads.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/CVaskClient.cpp
  ../common/CVaskServer.cpp
  ../common/CVaskTcpCommandSocket.cpp
  ../common/CVaskTcpThreadBase.cpp
  ../common/CVaskSearchTcpThread.cpp
  ../common/CVaskDisplayKeywordTcpThread.cpp)

# Command protocol codec: extension elements, extension-parameter objects,
# command messages and the multi-PC user list.
lumora_library_sources(KDL_NMANG SOURCES
  ../common/VaskExtParam.cpp
  ../common/VaskTextCodec.cpp
  ../common/CVaskExtParam.cpp
  ../common/CEasyCommand.cpp
  ../common/CEasyCommandBuilders.cpp
  ../common/CUserInfoList.cpp)

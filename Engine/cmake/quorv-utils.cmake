# The engine facade and its QuorvUtils_ C entry points, in the engine library.
lumora_library_sources(KDL_ZEVI SOURCES
  ../QuorvUtils/CCallLocationDialog.cpp
  ../QuorvUtils/ConnectionUseCase.cpp
  ../QuorvUtils/CQuorvUtils.cpp
  ../QuorvUtils/ErrorCodeConvertUtils.cpp
  ../QuorvUtils/InternalEngineUtils.cpp
  ../QuorvUtils/ListenerSlots.cpp
  ../QuorvUtils/QuorvUtils.cpp
  ../QuorvUtils/SearchCallbackUseCase.cpp
  ../QuorvUtils/SearchUseCase.cpp
  ../QuorvUtils/StatusCallbackUseCase.cpp
  ../QuorvUtils/StructConverter.cpp)

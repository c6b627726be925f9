# The engine binding: the driver over the engine library's C interface, the
# gateway with the application's records, and the engine use case.
lumora_library_sources(App
  SOURCES
    ../Utility/wchar_utils.cpp
    ../Model/Driver/QuorvUtilsDriver.cpp
    ../Model/Gateway/QuorvUtilsGateway.cpp
    ../Model/UseCase/QuorvUtilsUseCase.cpp
  LINKS ${CMAKE_DL_LIBS})

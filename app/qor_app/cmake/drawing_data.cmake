# Drawing-data reception from the projector's web interface, saving under the
# day folder and conversion into presentations.
lumora_library_sources(App
  SOURCES
    ../Utility/SerialWorker.cpp
    ../Utility/UiHandoff.cpp
    ../Utility/SetupSingletons.cpp
    ../Model/Driver/HttpsWebApiClient.cpp
    ../Model/Gateway/FileService.cpp
    ../Model/Gateway/Qdf2Converter.cpp
    ../Model/Gateway/Qdf2Receiver.cpp
    ../Model/Gateway/StorageCheck.cpp
    ../Model/UseCase/ConvertQdf2UseCase.cpp
    ../Model/UseCase/GetQdf2Usecase.cpp
    ../Model/UseCase/SaveQdf2Usecase.cpp
  LINKS qdf_conv CURL::libcurl)

# Drawing-data reception from the projector's web interface, saving under the
# day folder and conversion into presentations.
lumora_library_sources(App
  SOURCES
    ../Utility/SerialWorker.cpp
    ../Utility/UiHandoff.cpp
    ../Utility/SetupSingletons.cpp
    ../Model/Driver/HttpsWebApiClient.cpp
    ../Model/Driver/WebInterfaceAccount.cpp
    ../Model/Gateway/FileService.cpp
    ../Model/Gateway/Qdf2Converter.cpp
    ../Model/Gateway/Qdf2Receiver.cpp
    ../Model/Gateway/StorageCheck.cpp
    ../Model/UseCase/ConvertQdf2UseCase.cpp
    ../Model/UseCase/GetQdf2Usecase.cpp
    ../Model/UseCase/SaveQdf2Usecase.cpp
  LINKS qdf_conv CURL::libcurl)

# The web interface's account, copied into the bundle's Resources.
set(LUMORA_WEB_ACCOUNT ${LUMORA_RESOURCES_DIR}/web_interface_account.json)
add_custom_command(
  OUTPUT ${LUMORA_WEB_ACCOUNT}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/../Resources/web_interface_account.json ${LUMORA_WEB_ACCOUNT}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../Resources/web_interface_account.json
  COMMENT "Copying the web interface's account")
add_custom_target(app_web_interface_account ALL DEPENDS ${LUMORA_WEB_ACCOUNT})

/*
 * Builds the drawing-data object graph once and registers five of its objects in the service
 * locator. Every object gets a copy of one logger tagged "Qdf2". The web interface account read at
 * start both configures the HTTPS client and is passed on to the get use case.
 */
#include "app/qor_app/Utility/SetupSingletons.h"

#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"
#include "app/qor_app/Model/Driver/WebInterfaceAccount.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"
#include "app/qor_app/Model/Gateway/StorageCheck.h"
#include "app/qor_app/Model/UseCase/ConvertQdf2UseCase.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

void setupSingletons()
{
    Logger logger("Qdf2");
    const WebApiClientSettings account = ReadWebInterfaceAccount(WebInterfaceAccountPath(), logger);
    auto webApiClient = std::make_shared<HttpsWebApiClient>(account);
    auto qdf2Receiver = std::make_shared<Qdf2Receiver>(webApiClient, logger);
    auto fileService = std::make_shared<FileService>(logger);
    auto storageCheck = StorageCheckFactory::createStorageCheck();
    auto persistenceService = PersistenceServiceFactory::createPersistenceService(logger);
    auto convertQdf2Usecase = ConvertQdf2UsecaseFactory::makeUsecase(fileService, logger);
    auto saveQdf2Usecase = SaveQdf2UsecaseFactory::makeUsecase(fileService, storageCheck, persistenceService, logger);
    // The get use case is built from the save and convert use cases, which share the one file
    // service. The storage check and the persistence service are not registered and are reached
    // only through the save use case.
    auto getQdf2Usecase = GetQdf2UsecaseFactory::makeUsecase(saveQdf2Usecase, convertQdf2Usecase, logger, account);

    // Entries are keyed by the interface types, so lookups must ask for FileServiceIF and the
    // others, not the concrete classes; calling this again replaces each entry.
    auto& locator = ServiceLocator::instance();
    locator.registerSingleton<FileServiceIF>(fileService);
    locator.registerSingleton<SaveQdf2UsecaseIF>(saveQdf2Usecase);
    locator.registerSingleton<ConvertQdf2UsecasaeIF>(convertQdf2Usecase);
    locator.registerSingleton<Qdf2ReceiverIF>(qdf2Receiver);
    locator.registerSingleton<GetQdf2UseCaseIF>(getQdf2Usecase);
}

} // namespace lumora::app

/*
 * Reads and saves the dialog's do-not-show flag under one preference key. A read that finds 1 is
 * kept in _notShowFlag, so later reads skip the store.
 */
#include "app/qor_app/Model/UseCase/ConnectionRestrictionDialogUsecase.h"

#include "app/qor_app/Entity/PreferenceKeys.h"

namespace lumora::app {

namespace {
const std::string kKey(preference_keys::NotShowConnectionRestrictionDialog.name);
}

ConnectionRestrictionDialogUsecaseIF::~ConnectionRestrictionDialogUsecaseIF() = default;

ConnectionRestrictionDialogUsecase::ConnectionRestrictionDialogUsecase(Logger logger)
    : ConnectionRestrictionDialogUsecase(PersistenceServiceFactory::createPersistenceService(logger), logger)
{
}

ConnectionRestrictionDialogUsecase::ConnectionRestrictionDialogUsecase(
    std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger)
    : _persistenceService(std::move(persistenceService)), _logger(std::move(logger))
{
}

Task<bool> ConnectionRestrictionDialogUsecase::getNotShowConnectionRestrictionDialogFlag()
{
    // Only true is cached; a false read asks the store each time, so a later saved 1 is seen.
    if (_notShowFlag)
        co_return true;
    try {
        if (co_await _persistenceService->loadIntDataLocal(kKey) == 1)
            _notShowFlag = true;
    } catch (const std::exception& error) {
        // A failed load leaves the flag as it was, false on a first read, so the dialog is still
        // shown.
        LogLoadFailure(_logger, LogLevel::error, "Failed to load the connection restriction dialog flag", error);
    }
    co_return _notShowFlag;
}

Task<void> ConnectionRestrictionDialogUsecase::saveNotShowConnectionRestrictionDialogFlag(bool flag)
{
    try {
        // Saving leaves _notShowFlag alone: after saving false, a flag already read as true stays
        // true here.
        co_await _persistenceService->saveIntDataLocal(kKey, flag ? 1 : 0);
    } catch (const std::exception& error) {
        _logger.e(std::string("Failed to save the connection restriction dialog flag: ") + error.what());
    }
}

} // namespace lumora::app

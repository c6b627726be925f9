#pragma once
// The do-not-show-again flag of the question asked before the computer leaves
// its network for a projector's access point.
#include <memory>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionRestrictionDialogUsecaseIF {
public:
    virtual ~ConnectionRestrictionDialogUsecaseIF();
    virtual Task<bool> getNotShowConnectionRestrictionDialogFlag() = 0;
    virtual Task<void> saveNotShowConnectionRestrictionDialogFlag(bool flag) = 0;
};

class LUMORA_EXPORT ConnectionRestrictionDialogUsecase final : public ConnectionRestrictionDialogUsecaseIF {
public:
    explicit ConnectionRestrictionDialogUsecase(Logger logger);
    ConnectionRestrictionDialogUsecase(std::shared_ptr<PersistenceServiceIF> persistenceService, Logger logger);

    // Once read as set, stays true for this instance.
    Task<bool> getNotShowConnectionRestrictionDialogFlag() override;
    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool flag) override;

private:
    std::shared_ptr<PersistenceServiceIF> _persistenceService;
    Logger _logger;
    bool _notShowFlag = false;
};

} // namespace lumora::app

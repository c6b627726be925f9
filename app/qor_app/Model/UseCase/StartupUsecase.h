#pragma once
// Makes the login item follow the resident option.
#include <memory>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Model/Gateway/StartupService.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT StartupUsecase {
public:
    StartupUsecase(std::shared_ptr<StartupServiceIF> service, Logger logger);
    // Sets the registered flag to the stored resident option; touches no file.
    Task<void> init(bool registered);
    // Registers or unregisters when `wanted` differs from the flag; a failure
    // is logged and keeps the old flag.
    Task<void> updateStartup(bool wanted);
    // Writes the entry whatever the flag says; a failure is logged and clears it.
    Task<void> registerStartupForce();
    bool isRegistered() const { return m_registered; }

private:
    std::shared_ptr<StartupServiceIF> m_service;
    Logger m_logger;
    bool m_registered = false;
};

} // namespace lumora::app

/*
 * Keeps m_registered matching the last known login-item state. init seeds the flag without a
 * service call, updateStartup calls the service only when the wanted state differs, and the forced
 * path always calls it. Service errors are caught and logged, never passed to the caller.
 */
#include "app/qor_app/Model/UseCase/StartupUsecase.h"

namespace lumora::app {

StartupUsecase::StartupUsecase(std::shared_ptr<StartupServiceIF> service, Logger logger)
    : m_service(std::move(service)), m_logger(std::move(logger))
{
}

Task<void> StartupUsecase::init(bool registered)
{
    m_registered = registered;
    co_return;
}

Task<void> StartupUsecase::updateStartup(bool wanted)
{
    if (wanted == m_registered)
        co_return;
    try {
        if (wanted)
            co_await m_service->registerStartup();
        else
            co_await m_service->unregisterStartup();
        // Reached only after the service call returns, so a throw leaves the old flag.
        m_registered = wanted;
    } catch (const std::exception& error) {
        m_logger.e(std::string("Startup Service Update Error: ") + error.what());
    }
}

Task<void> StartupUsecase::registerStartupForce()
{
    try {
        co_await m_service->registerStartup();
        m_registered = true;
    } catch (const std::exception& error) {
        m_registered = false;
        m_logger.e(std::string("Startup Service Force Register Error: ") + error.what());
    }
}

} // namespace lumora::app

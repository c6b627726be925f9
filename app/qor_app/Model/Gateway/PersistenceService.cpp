/*
 * Forwards each preference save and load to a shared PlistIO inside a coroutine task, and turns
 * load failures into log lines whose level depends on the error's type. The factory builds the
 * gateway over a newly made PlistIO. None of these methods use the Logger the gateway keeps.
 */
#include "app/qor_app/Model/Gateway/PersistenceService.h"

namespace lumora::app {

PersistenceServiceIF::~PersistenceServiceIF() = default;

PersistenceServiceMac::PersistenceServiceMac(std::shared_ptr<PlistIO> plistIO, Logger logger)
    : m_plistIO(std::move(plistIO)), m_logger(std::move(logger))
{
}

// The store calls are synchronous; the tasks complete before they return.
Task<void> PersistenceServiceMac::saveIntDataLocal(std::string key, int64_t value)
{
    m_plistIO->writeInt(key, value);
    co_return;
}

Task<void> PersistenceServiceMac::saveStrDataLocal(std::string key, std::string value)
{
    m_plistIO->writeString(key, value);
    co_return;
}

Task<int64_t> PersistenceServiceMac::loadIntDataLocal(std::string key) { co_return m_plistIO->readInt(key); }

Task<std::string> PersistenceServiceMac::loadStrDataLocal(std::string key) { co_return m_plistIO->readString(key); }

void LogLoadFailure(const Logger& logger, LogLevel level, const std::string& what, const std::exception& error)
{
    // Only a KeyNotFound is demoted to debug. The test uses the dynamic type, so subclasses of
    // KeyNotFound count too. Every other exception keeps the caller's level.
    const bool neverWritten = dynamic_cast<const KeyNotFound*>(&error) != nullptr;
    logger.log(neverWritten ? LogLevel::debug : level, what + ": " + error.what());
}

std::shared_ptr<PersistenceServiceIF> PersistenceServiceFactory::createPersistenceService(Logger logger)
{
    return std::make_shared<PersistenceServiceMac>(std::make_shared<PlistIO>(), std::move(logger));
}

} // namespace lumora::app

#pragma once
// The gateway to the application's own preferences: the only way use cases
// read and write them.
#include <cstdint>
#include <memory>
#include <string>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/Driver/PlistIO.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT PersistenceServiceIF {
public:
    virtual ~PersistenceServiceIF();
    // Fail with "plist write Exception: <cause>".
    virtual Task<void> saveIntDataLocal(std::string key, int64_t value) = 0;
    virtual Task<void> saveStrDataLocal(std::string key, std::string value) = 0;
    // Fail with KeyNotFound for a missing key, "Other Error Occured" when the
    // key holds the other kind.
    virtual Task<int64_t> loadIntDataLocal(std::string key) = 0;
    virtual Task<std::string> loadStrDataLocal(std::string key) = 0;
};

class LUMORA_EXPORT PersistenceServiceMac final : public PersistenceServiceIF {
public:
    PersistenceServiceMac(std::shared_ptr<PlistIO> plistIO, Logger logger);
    Task<void> saveIntDataLocal(std::string key, int64_t value) override;
    Task<void> saveStrDataLocal(std::string key, std::string value) override;
    Task<int64_t> loadIntDataLocal(std::string key) override;
    Task<std::string> loadStrDataLocal(std::string key) override;

private:
    std::shared_ptr<PlistIO> m_plistIO;
    Logger m_logger;
};

// Logs a failed load as "<what>: <error>". A key that was never written is
// the normal state of a fresh profile, not a fault: it goes at debug level.
// Any other failure (an unreadable value, the other kind) goes at `level`.
LUMORA_EXPORT void LogLoadFailure(const Logger& logger, LogLevel level, const std::string& what,
                                  const std::exception& error);

struct LUMORA_EXPORT PersistenceServiceFactory {
    // A new PlistIO over the one store, and a gateway over it.
    static std::shared_ptr<PersistenceServiceIF> createPersistenceService(Logger logger);
};

} // namespace lumora::app

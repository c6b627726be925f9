#pragma once
// Reads, writes and deletes keys of a preference suite shared with other
// programs, through the runner's plist channel; and asks the runner whether
// an application with a bundle identifier runs.
#include <optional>
#include <string>

#include <QVariant>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT OtherPlistIOIF {
public:
    virtual ~OtherPlistIOIF();
    // The stored value (of whatever kind) or none; fails with
    // "Failed to read plist: <cause>".
    virtual Task<std::optional<QVariant>> readData(std::string suiteName, std::string key) = 0;
    // Complete when the runner has answered; fail with "Failed to write
    // plist: <cause>" / "Failed to delete plist: <cause>".
    virtual Task<void> writeData(std::string suiteName, std::string key, std::string value) = 0;
    virtual Task<void> deleteData(std::string suiteName, std::string key) = 0;
};

class LUMORA_EXPORT OtherPlistIO final : public OtherPlistIOIF {
public:
    explicit OtherPlistIO(Logger logger = Logger("OtherPlistIO"));
    Task<std::optional<QVariant>> readData(std::string suiteName, std::string key) override;
    Task<void> writeData(std::string suiteName, std::string key, std::string value) override;
    Task<void> deleteData(std::string suiteName, std::string key) override;

private:
    Logger m_logger;
};

class LUMORA_EXPORT CheckBundleIdMacIF {
public:
    virtual ~CheckBundleIdMacIF();
    virtual Task<bool> isAppRunningbyBundleId(std::string bundleId) = 0;
};

// An error reply of the runner is logged and answers false; other failures
// (no runner) propagate.
class LUMORA_EXPORT CheckBundleIdMac final : public CheckBundleIdMacIF {
public:
    explicit CheckBundleIdMac(Logger logger = Logger("CheckBundleIdMac"));
    Task<bool> isAppRunningbyBundleId(std::string bundleId) override;

private:
    Logger m_logger;
};

} // namespace lumora::app

#pragma once
// Exclusive access to the projection engine among the maker's programs: the
// key kExclusiveAccessKey of the shared preference suite names the bundle
// identifier that holds it.
#include <memory>
#include <string>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Model/Driver/OtherPlistIO.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT CheckOtherAppRunningMacIF {
public:
    virtual ~CheckOtherAppRunningMacIF();
    // True when another running application holds the key; every failure
    // answers false.
    virtual Task<bool> check() = 0;
    // Write the own identifier / delete the key; failures are logged only.
    virtual Task<void> set() = 0;
    virtual Task<void> remove() = 0;
};

class LUMORA_EXPORT CheckOtherAppRunningMac final : public CheckOtherAppRunningMacIF {
public:
    static constexpr const char* kSuiteName = "com.corvane.Projector.SharedState.plist";
    static constexpr const char* kKey = "kExclusiveAccessKey";
    static constexpr const char* kOwnBundleId = "com.corvane.projector.lumora";

    CheckOtherAppRunningMac(std::shared_ptr<OtherPlistIOIF> plistManager,
                            std::shared_ptr<CheckBundleIdMacIF> checkBundleId, Logger logger);
    // Over the runner's channels.
    explicit CheckOtherAppRunningMac(Logger logger = Logger("CheckOtherAppRunningMac"));

    Task<bool> check() override;
    Task<void> set() override;
    Task<void> remove() override;

private:
    std::shared_ptr<OtherPlistIOIF> _plistManager;
    std::shared_ptr<CheckBundleIdMacIF> _checkBundleId;
    Logger m_logger;
};

} // namespace lumora::app

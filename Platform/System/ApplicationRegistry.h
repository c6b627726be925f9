#pragma once
// Which applications run, by bundle identifier. A running application holds
// a shared lock on a per-identifier lock file for its lifetime; asking takes
// a non-blocking exclusive lock on the same file, which fails while any
// holder lives. The kernel drops a lock when its process dies, so a crash
// never leaves a false "running".
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// Held for as long as the application counts as running.
class LUMORA_EXPORT ApplicationRegistration {
public:
    virtual ~ApplicationRegistration();
};

class LUMORA_EXPORT ApplicationRegistry {
public:
    virtual ~ApplicationRegistry();
    // Marks this process as running the application; throws
    // std::invalid_argument for an identifier that cannot name a file and
    // std::system_error when the lock file cannot be made.
    virtual std::unique_ptr<ApplicationRegistration> Register(const std::string& bundleId) = 0;
    virtual bool IsApplicationRunning(const std::string& bundleId) = 0;
};

// Lock files in $XDG_RUNTIME_DIR/corvane-apps, or, without a usable runtime
// folder, in a per-user 0700 folder under the temporary folder whose owner
// and mode are checked.
class LUMORA_EXPORT LockFileApplicationRegistry final : public ApplicationRegistry {
public:
    std::unique_ptr<ApplicationRegistration> Register(const std::string& bundleId) override;
    bool IsApplicationRunning(const std::string& bundleId) override;
    // The folder of the lock files, created when missing; throws
    // std::system_error when no safe folder can be had.
    static std::string LockFolder();
};

// Scripted set of running identifiers.
class LUMORA_EXPORT FakeApplicationRegistry final : public ApplicationRegistry {
public:
    std::unique_ptr<ApplicationRegistration> Register(const std::string& bundleId) override;
    bool IsApplicationRunning(const std::string& bundleId) override;
    void SetRunning(const std::string& bundleId, bool running);

private:
    std::mutex m_mutex;
    std::multiset<std::string> m_running;
};

// True for identifiers that can name a lock file (letters, digits, '.', '-',
// '_', not starting with '.').
LUMORA_EXPORT bool IsValidBundleIdentifier(const std::string& bundleId);

// The registry the application asks now.
LUMORA_EXPORT ApplicationRegistry& CurrentApplicationRegistry();
// Test-only hook: installs a registry (null restores the lock-file one). The
// caller keeps it alive while it is installed.
LUMORA_EXPORT void InstallApplicationRegistryForTesting(ApplicationRegistry* registry);

} // namespace lumora::platform

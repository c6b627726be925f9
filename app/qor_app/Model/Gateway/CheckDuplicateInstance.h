#pragma once
// Whether another process of this application runs: "pgrep -f" over the
// application's name (no shell), then only the listed processes whose
// executable is this process's own file count.
#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

#include "Base/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

struct LUMORA_EXPORT DuplicateCheckOptions {
    std::string program = "pgrep";
    std::string pattern = "Corvane Lumora";
    // Whether `pid` runs the same executable file as this process.
    std::function<bool(pid_t pid)> runsOurExecutable;
};

// True when /proc/<pid>/exe is the same file (device and inode) as /proc/self/exe.
LUMORA_EXPORT bool RunsSameExecutable(pid_t pid);

class LUMORA_EXPORT CheckDuplicateInstanceMac {
public:
    explicit CheckDuplicateInstanceMac(Logger logger, DuplicateCheckOptions options = {});
    Task<bool> isAppDupllicated();

    // The decision over pgrep's exit code and output (exposed for tests).
    bool decide(int exitCode, const std::string& output, pid_t ownPid) const;

private:
    Logger m_logger;
    DuplicateCheckOptions m_options;
};

LUMORA_EXPORT std::shared_ptr<CheckDuplicateInstanceMac> createCheckDuplicationUsecase();

} // namespace lumora::app

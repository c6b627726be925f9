// instanceProbe: tells by its exit code whether the application holding
// exclusive access runs (1) or not (0). Reads no arguments and no input;
// writes exactly one line to the system log and standard error.
#include "Uninstaller/ExclusiveAccessCheck.h"
#include "Uninstaller/SystemLog.h"

int main()
{
    using namespace lumora::uninstaller;
    OpenSystemLog("instanceProbe");
    const ExclusiveAccessResult result = CheckExclusiveAccess();
    switch (result.state) {
    case ExclusiveAccess::NoSharedState:
        LogLine("plist does not exist");
        return 0;
    case ExclusiveAccess::NoHolder:
        LogLine("kExclusiveAccessKey does not exist");
        return 0;
    case ExclusiveAccess::HolderStopped:
        LogLine("%s is not running", result.bundleId.c_str());
        return 0;
    case ExclusiveAccess::HolderRunning:
        LogLine("%s is running", result.bundleId.c_str());
        return 1;
    }
    return 0;
}

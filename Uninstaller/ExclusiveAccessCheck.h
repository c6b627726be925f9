#pragma once
// Whether the application holding exclusive access runs: the bundle
// identifier stored under kExclusiveAccessKey in the shared-state preference
// file, asked of the running-application registry. The uninstaller checks it
// at launch, the instance probe for its exit code.
#include <string>

#include "Platform/System/ApplicationRegistry.h"

namespace lumora::uninstaller {

enum class ExclusiveAccess {
    NoSharedState, // the file does not exist
    NoHolder,      // unreadable, not a dictionary, or no non-empty string under the key
    HolderStopped, // the named application does not run
    HolderRunning, // at least one instance of it runs
};

struct ExclusiveAccessResult {
    ExclusiveAccess state = ExclusiveAccess::NoSharedState;
    std::string bundleId; // set for HolderStopped and HolderRunning
};

inline constexpr const char* kExclusiveAccessKey = "kExclusiveAccessKey";

ExclusiveAccessResult CheckExclusiveAccess(const std::string& sharedStatePath,
                                           platform::ApplicationRegistry& registry);
// The same over SharedStateFilePath() and the current registry.
ExclusiveAccessResult CheckExclusiveAccess();

} // namespace lumora::uninstaller

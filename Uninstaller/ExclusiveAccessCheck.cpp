/*
 * Reads which application holds exclusive access from the shared-state property list and asks the
 * registry whether it runs; the no-argument form applies this to the platform's own path and
 * registry.
 */
#include "Uninstaller/ExclusiveAccessCheck.h"

#include <filesystem>
#include <system_error>

#include "Platform/Paths/Paths.h"
#include "Platform/Plist/Plist.h"

namespace lumora::uninstaller {

ExclusiveAccessResult CheckExclusiveAccess(const std::string& sharedStatePath,
                                           platform::ApplicationRegistry& registry)
{
    std::error_code error;
    // A path that cannot even be looked at (a folder above it closed to us)
    // has no file we could know of.
    const auto type = std::filesystem::status(sharedStatePath, error).type();
    // The error_code form never throws: a missing path gives not_found, other lookup failures give
    // none, and both count as no shared state.
    if (type == std::filesystem::file_type::not_found || type == std::filesystem::file_type::none)
        return {ExclusiveAccess::NoSharedState, {}};

    const auto plist = platform::ReadPlistFile(sharedStatePath);
    // A file that exists but does not read as a dictionary reports NoHolder, not NoSharedState.
    if (!plist || plist->type != platform::PlistValue::Type::Dictionary)
        return {ExclusiveAccess::NoHolder, {}};
    const auto entry = plist->dictionary.find(kExclusiveAccessKey);
    if (entry == plist->dictionary.end() || entry->second.type != platform::PlistValue::Type::String
        || entry->second.text.empty())
        return {ExclusiveAccess::NoHolder, {}};

    const std::string& bundleId = entry->second.text;
    const bool running = registry.IsApplicationRunning(bundleId);
    // An identifier that names no running application gives HolderStopped, still carrying the
    // identifier.
    return {running ? ExclusiveAccess::HolderRunning : ExclusiveAccess::HolderStopped, bundleId};
}

ExclusiveAccessResult CheckExclusiveAccess()
{
    return CheckExclusiveAccess(platform::SharedStateFilePath(), platform::CurrentApplicationRegistry());
}

} // namespace lumora::uninstaller

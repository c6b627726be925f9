#pragma once
// The login item: an XDG autostart entry
// <autostart folder>/<bundle id>.desktop that starts the running executable
// at the next login.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/common/LumoraExport.h"
#include "app/qor_app/Utility/Async.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

class LUMORA_EXPORT StartupServiceIF {
public:
    virtual ~StartupServiceIF();
    // Writes the entry (creating the folder with its parents); throws on failure.
    virtual Task<void> registerStartup() = 0;
    // Deletes the entry if it exists; throws on failure.
    virtual Task<void> unregisterStartup() = 0;
};

class LUMORA_EXPORT StartupServicetMac final : public StartupServiceIF {
public:
    // `executablePath` gives the resolved path of the running executable
    // (default: /proc/self/exe).
    StartupServicetMac(std::string bundleId, Logger logger, std::function<std::string()> executablePath = {});
    Task<void> registerStartup() override;
    Task<void> unregisterStartup() override;
    std::string entryPath() const;

private:
    std::string m_bundleId;
    Logger m_logger;
    std::function<std::string()> m_executablePath;
};

struct LUMORA_EXPORT StartupServiceFactory {
    static std::shared_ptr<StartupServiceIF> createStartupService(Logger logger);
};

// Desktop-entry text for the login item, and the reading back of its Exec key.
namespace desktop_entry {
// The Exec value for one program path: quoted, with '"', '`', '$' and '\'
// escaped inside the quotes, '%' doubled, then escaped as a string value.
LUMORA_EXPORT std::string ExecValue(const std::string& programPath);
LUMORA_EXPORT std::string LoginItemText(const std::string& programPath);
// The value of a key of the [Desktop Entry] group, unescaped; nothing when missing.
LUMORA_EXPORT std::optional<std::string> KeyValue(const std::string& text, const std::string& key);
// The arguments of an (unescaped) Exec value; nothing when it is malformed.
LUMORA_EXPORT std::optional<std::vector<std::string>> ExecArguments(const std::string& exec);
} // namespace desktop_entry

} // namespace lumora::app

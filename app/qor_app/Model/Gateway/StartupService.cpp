/*
 * Writes and removes the XDG autostart entry that starts the running executable at login, and
 * reads such entries back. ExecValue applies two escape layers: the Exec quoting rules, then the
 * string-value escapes. KeyValue and ExecArguments undo these layers in reverse order.
 * registerStartup creates the autostart folder and writes the entry atomically; unregisterStartup
 * deletes the entry only when it is present.
 */
#include "app/qor_app/Model/Gateway/StartupService.h"

#include <filesystem>
#include <sstream>

#include "Platform/Files/AtomicFile.h"
#include "Platform/Paths/Paths.h"
#include "app/qor_app/Utility/AppException.h"

namespace lumora::app {

StartupServiceIF::~StartupServiceIF() = default;

namespace desktop_entry {

// Example: the path a/$b%c becomes "a/\$b%%c" after the first loop. The second loop then doubles
// the backslash, giving "a/\\$b%%c".
std::string ExecValue(const std::string& programPath)
{
    std::string quoted = "\"";
    // Inside double quotes these four characters need a backslash. '%' is doubled because a single
    // one would start a field code.
    for (char c : programPath) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // String-value escapes of the desktop-entry format.
    std::string value;
    for (char c : quoted) {
        switch (c) {
        case '\\': value += "\\\\"; break;
        case '\n': value += "\\n"; break;
        case '\t': value += "\\t"; break;
        case '\r': value += "\\r"; break;
        default: value += c;
        }
    }
    return value;
}

std::string LoginItemText(const std::string& programPath)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Corvane Lumora\n"
           "Exec=" + ExecValue(programPath) + "\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// Only lines after a [Desktop Entry] header count. Any other group header switches matching off
// until that header appears again, and the first matching line wins.
std::optional<std::string> KeyValue(const std::string& text, const std::string& key)
{
    std::istringstream in(text);
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        // Comparing the key plus '=' stops Exec from matching a longer key such as ExecX.
        if (!inGroup || line.compare(0, key.size() + 1, key + "=") != 0)
            continue;
        std::string raw = line.substr(key.size() + 1), value;
        for (size_t i = 0; i < raw.size(); ++i) {
            // A lone backslash at the end is kept literally, and an unknown escape keeps both the
            // backslash and the character.
            if (raw[i] != '\\' || i + 1 == raw.size()) {
                value += raw[i];
                continue;
            }
            char next = raw[++i];
            switch (next) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            default: value += '\\'; value += next;
            }
        }
        return value;
    }
    return std::nullopt;
}

// Splits on spaces outside quotes. Inside quotes a backslash takes the next character literally,
// and an unclosed quote makes the result empty.
std::optional<std::vector<std::string>> ExecArguments(const std::string& exec)
{
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < exec.size()) {
        if (exec[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        if (exec[i] == '"') {
            ++i;
            bool closed = false;
            while (i < exec.size()) {
                char c = exec[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < exec.size())
                    c = exec[i++];
                argument += c;
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < exec.size() && exec[i] != ' ')
                argument += exec[i++];
        }
        // Field codes: "%%" is a literal percent sign; the entry uses no others.
        std::string literal;
        for (size_t k = 0; k < argument.size(); ++k) {
            if (argument[k] == '%') {
                if (k + 1 < argument.size() && argument[k + 1] == '%') {
                    literal += '%';
                    ++k;
                    continue;
                }
                // Any other field code, or a single '%' at the end, makes the value malformed.
                // Example: 100%% gives 100, while %f gives nothing.
                return std::nullopt;
            }
            literal += argument[k];
        }
        arguments.push_back(literal);
    }
    return arguments;
}

} // namespace desktop_entry

StartupServicetMac::StartupServicetMac(std::string bundleId, Logger logger, std::function<std::string()> executablePath)
    : m_bundleId(std::move(bundleId)), m_logger(std::move(logger)), m_executablePath(std::move(executablePath))
{
    if (!m_executablePath) {
        // Without an injected function, the path is read from /proc/self/exe each time an entry is
        // written, not at construction.
        m_executablePath = []() { return std::filesystem::read_symlink("/proc/self/exe").string(); };
    }
}

std::string StartupServicetMac::entryPath() const
{
    return lumora::platform::AutostartFolder() + "/" + m_bundleId + ".desktop";
}

Task<void> StartupServicetMac::registerStartup()
{
    const std::string text = desktop_entry::LoginItemText(m_executablePath());
    // create_directories throws on failure, and the entry is logged only after both this step and
    // the write have returned.
    std::filesystem::create_directories(lumora::platform::AutostartFolder());
    lumora::platform::WriteFileAtomically(entryPath(), text, 0644);
    m_logger.i("login item written: " + entryPath());
    co_return;
}

Task<void> StartupServicetMac::unregisterStartup()
{
    // remove returns false for a missing entry, so nothing is logged in that case; other errors
    // throw.
    if (std::filesystem::remove(entryPath()))
        m_logger.i("login item removed: " + entryPath());
    co_return;
}

std::shared_ptr<StartupServiceIF> StartupServiceFactory::createStartupService(Logger logger)
{
    // The bundle id fixes the entry's file name, so registration and removal address the same
    // file.
    return std::make_shared<StartupServicetMac>("com.corvane.projector.lumora", std::move(logger));
}

} // namespace lumora::app

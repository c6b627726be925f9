/*
 * Resolves the user's folders from the environment, the XDG rules and the account database.
 * HomeFolder is the root the others fall back on: BaseFolder takes an absolute XDG variable or a
 * path below the home folder, and the per-purpose functions append a bundle id or a fixed name to
 * it. DesktopFolder also reads the user-dirs file inside the config base. Each result passes
 * through WithoutTrailingSlash, and nothing is created on disk.
 */
#include "Platform/Paths/Paths.h"

#include <cstdlib>
#include <fstream>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace lumora::platform {

namespace {

// An unset variable and an empty one both give an empty string, so callers treat them alike.
std::string Environment(const char* name)
{
    const char* value = getenv(name);
    return value ? std::string(value) : std::string();
}

std::string WithoutTrailingSlash(std::string path)
{
    // A lone "/" is kept so the root never becomes empty; "/home/a//" becomes "/home/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An XDG base folder: the variable when it holds an absolute path, else the
// default below the home folder.
std::string BaseFolder(const char* variable, const char* fallbackBelowHome)
{
    std::string value = Environment(variable);
    // A relative value is ignored. With XDG_CONFIG_HOME unset or relative and HOME=/home/a, the
    // result is /home/a/.config.
    if (!value.empty() && value[0] == '/')
        return WithoutTrailingSlash(value);
    return HomeFolder() + "/" + fallbackBelowHome;
}

// The value of XDG_DESKTOP_DIR in a user-dirs file: "$HOME/..." or an
// absolute path, in double quotes.
std::string DesktopFromUserDirs(const std::string& file, const std::string& home)
{
    std::ifstream in(file);
    std::string line;
    // A missing file fails the first getline, so the result is empty.
    while (std::getline(in, line)) {
        const std::string key = "XDG_DESKTOP_DIR=";
        size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line.compare(start, key.size(), key) != 0)
            continue;
        std::string value = line.substr(start + key.size());
        // Only the first XDG_DESKTOP_DIR line counts: if it is malformed, the result is empty even
        // when a later line is valid.
        if (value.size() < 2 || value.front() != '"')
            return {};
        size_t close = value.find('"', 1);
        if (close == std::string::npos)
            return {};
        value = value.substr(1, close - 1);
        // Only a leading $HOME is expanded: "$HOME/Desk" with home /home/a gives /home/a/Desk,
        // while a relative result is refused below.
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (value.empty() || value[0] != '/')
            return {};
        return WithoutTrailingSlash(value);
    }
    return {};
}

} // namespace

std::string HomeFolder()
{
    std::string home = Environment("HOME");
    if (!home.empty())
        return WithoutTrailingSlash(home);
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* result = nullptr;
    // Reached only when HOME is empty; a failed account lookup falls back to "/".
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
        return WithoutTrailingSlash(result->pw_dir);
    return "/";
}

std::string DesktopFolder()
{
    std::string home = HomeFolder();
    std::string fromFile = DesktopFromUserDirs(BaseFolder("XDG_CONFIG_HOME", ".config") + "/user-dirs.dirs", home);
    if (!fromFile.empty())
        return fromFile;
    return home + "/Desktop";
}

std::string ApplicationSupportFolder(const std::string& bundleId)
{
    return BaseFolder("XDG_DATA_HOME", ".local/share") + "/" + bundleId;
}

std::string PreferencesFolder(const std::string& bundleId)
{
    return BaseFolder("XDG_CONFIG_HOME", ".config") + "/" + bundleId;
}

std::string AutostartFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config") + "/autostart"; }

std::string PreferencesRootFolder() { return BaseFolder("XDG_CONFIG_HOME", ".config"); }

std::string SharedStateFilePath() { return PreferencesRootFolder() + "/com.corvane.Projector.SharedState.plist"; }

} // namespace lumora::platform

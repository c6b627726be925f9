/*
 * Finds the application bundle's Contents folder by walking up from the file this code was loaded
 * from, then reads keys from the Info.plist there. Each InfoPlistValue call finds the folder again
 * and reads the file again. BundleIdentifier builds on InfoPlistValue.
 */
#include "Platform/Bundle/Bundle.h"

#include <dlfcn.h>
#include <filesystem>

namespace lumora::platform {

namespace {

namespace fs = std::filesystem;

// The file this code was loaded from.
fs::path LoadedFile()
{
    // dladdr on a function of this module gives the file that holds it. Only an absolute path is
    // used; otherwise the code falls back to the executable named by the /proc/self/exe link.
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&BundleContentsFolder), &info) && info.dli_fname && info.dli_fname[0] == '/')
        return fs::path(info.dli_fname);
    std::error_code error;
    fs::path executable = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::path() : executable;
}

} // namespace

std::string BundleContentsFolder()
{
    fs::path file = LoadedFile();
    if (file.empty())
        return {};
    // Contents/Frameworks/<library> or Contents/MacOS/<program>.
    fs::path folder = file.parent_path();
    // This climbs at most four levels from the file's folder. For example,
    // /App/Contents/Frameworks/lib.so starts at Frameworks (level 0) and reaches /App/Contents at
    // level 1. The loop also stops at the root.
    for (int level = 0; level < 4 && !folder.empty() && folder != folder.root_path(); ++level) {
        std::error_code error;
        if (folder.filename() == "Contents" && fs::is_regular_file(folder / "Info.plist", error))
            return folder.string();
        folder = folder.parent_path();
    }
    return {};
}

std::optional<PlistValue> InfoPlistValue(const std::string& key)
{
    std::string contents = BundleContentsFolder();
    if (contents.empty())
        return std::nullopt;
    auto plist = ReadPlistFile(contents + "/Info.plist");
    if (!plist || plist->type != PlistValue::Type::Dictionary)
        return std::nullopt;
    auto found = plist->dictionary.find(key);
    if (found == plist->dictionary.end())
        return std::nullopt;
    return found->second;
}

std::string BundleIdentifier()
{
    auto value = InfoPlistValue("CFBundleIdentifier");
    // A key whose value is not a string counts as missing, and yields an empty string.
    return value && value->type == PlistValue::Type::String ? value->text : std::string();
}

} // namespace lumora::platform

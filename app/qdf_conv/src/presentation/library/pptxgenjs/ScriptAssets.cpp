/*
 * Finds the application's resources folder and reads the presentation scripts from it as raw text.
 * Read failures are reported as ScriptAssetReadError.
 */
#include "presentation/library/pptxgenjs/ScriptAssets.h"

#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace qdf_conv {
namespace {

std::filesystem::path binaryHoldingThisCode()
{
    Dl_info info{};
    static const int anchor = 0;
    // dladdr on a variable of this binary names the executable or shared library that contains it.
    // Only an absolute name is taken, since a relative one would depend on the working directory.
    if (dladdr(&anchor, &info) != 0 && info.dli_fname && info.dli_fname[0] == '/') {
        return info.dli_fname;
    }
    // The main program is reported by the name it was started with.
    return std::filesystem::read_symlink("/proc/self/exe");
}

} // namespace

BundleScriptAssets::BundleScriptAssets(std::filesystem::path resourcesDirectory)
    : m_directory(std::move(resourcesDirectory))
{
}

std::filesystem::path BundleScriptAssets::defaultResourcesDirectory()
{
    if (const char* overridden = std::getenv("LUMORA_RESOURCES_DIR"); overridden && *overridden) {
        return overridden;
    }
    std::error_code error;
    std::filesystem::path binary = std::filesystem::canonical(binaryHoldingThisCode(), error);
    if (error) {
        binary = binaryHoldingThisCode();
    }
    // This goes two levels up from the binary, so "/a/b/prog" gives "/a/Resources".
    return binary.parent_path().parent_path() / "Resources";
}

std::string BundleScriptAssets::read(const std::string& assetPath)
{
    const std::filesystem::path path = m_directory / assetPath;
    // Binary mode keeps the script bytes unchanged.
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw ScriptAssetReadError("Unable to load asset: " + path.string());
    }
    std::ostringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        throw ScriptAssetReadError("Unable to read asset: " + path.string());
    }
    return text.str();
}

} // namespace qdf_conv

#pragma once
// The four presentation scripts, read as text from the application's assets:
// the bundle's Resources folder of the binary that holds this code (never the
// working directory). LUMORA_RESOURCES_DIR, when set, names that folder
// instead, for programs that run outside the bundle (tests and tools).
#include <array>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace qdf_conv {

// A script asset that cannot be read.
class ScriptAssetReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Load order: polyfills, JSZip, PptxGenJS, then the glue defining Qdf2Conv.
inline constexpr std::array<const char*, 4> kScriptAssetPaths = {
    "packages/qdf_conv/src/presentation/js/polyfill.min.js",
    "packages/qdf_conv/src/presentation/js/jszip.min.js",
    "packages/qdf_conv/src/presentation/js/pptxgen.js",
    "packages/qdf_conv/src/presentation/js/qdf_conv.js",
};

class ScriptAssetSource {
public:
    virtual ~ScriptAssetSource() = default;
    // The asset's text; throws ScriptAssetReadError when it cannot be read.
    virtual std::string read(const std::string& assetPath) = 0;
};

// Assets below a resources folder.
class BundleScriptAssets final : public ScriptAssetSource {
public:
    explicit BundleScriptAssets(std::filesystem::path resourcesDirectory = defaultResourcesDirectory());
    std::string read(const std::string& assetPath) override;

    // LUMORA_RESOURCES_DIR when set, else "../Resources" next to the binary
    // (executable or shared library) that holds this code.
    static std::filesystem::path defaultResourcesDirectory();

private:
    std::filesystem::path m_directory;
};

} // namespace qdf_conv

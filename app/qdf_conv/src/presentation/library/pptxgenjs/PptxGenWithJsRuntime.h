#pragma once
// The script host: loads the presentation scripts into one context and asks
// Qdf2Conv.generate for the PPTX file. The scripts' "jslog" messages go to
// the converter's log.
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"
#include "presentation/library/pptxgenjs/ScriptAssets.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qdf_conv {

class PptxgenjsInterface {
public:
    virtual ~PptxgenjsInterface() = default;
    // Loads the scripts unless the context has them already.
    virtual void init() = 0;
    // The PPTX bytes for the presentation JSON text.
    std::vector<uint8_t> convert(const std::string& presentationJson) { return convert(presentationJson, {}); }
    // The same with the images the JSON names, handed over as binaries.
    virtual std::vector<uint8_t> convert(const std::string& presentationJson,
                                         const std::vector<ScriptBinary>& images) = 0;
};

class PptxGenWithJsRuntime final : public PptxgenjsInterface {
public:
    explicit PptxGenWithJsRuntime(std::shared_ptr<JavascriptRuntimeWrapper> runtime,
                                  std::shared_ptr<ScriptAssetSource> assets = std::make_shared<BundleScriptAssets>());

    // Throws LibraryInitializeException when a script fails to evaluate;
    // a script that cannot be read throws ScriptAssetReadError.
    void init() override;

    // Calls generate with the JSON parsed in the context and the images as
    // Uint8Arrays by name. generate's result is the archive as bytes (a typed
    // array or ArrayBuffer, read without text in between) or as Base64 text.
    // Throws LibraryInitializeException as init does, LibraryProcessException
    // when the call of generate throws, JsPromiseException when its promise is
    // rejected or can never settle, and Base64DecodeError for a text result
    // that is not Base64.
    using PptxgenjsInterface::convert;
    std::vector<uint8_t> convert(const std::string& presentationJson, const std::vector<ScriptBinary>& images) override;

    JavascriptRuntimeWrapper& runtime() { return *m_runtime; }

private:
    void _loadScript();

    std::shared_ptr<JavascriptRuntimeWrapper> m_runtime;
    std::shared_ptr<ScriptAssetSource> m_assets;
};

// A new wrapper over a new context.
std::shared_ptr<JavascriptRuntimeWrapper> getRuntime();

// The host over the wrapper; the context is closed to script debuggers.
std::shared_ptr<PptxGenWithJsRuntime> getPptxgenjs(std::shared_ptr<JavascriptRuntimeWrapper> runtime,
                                                   std::shared_ptr<ScriptAssetSource> assets
                                                   = std::make_shared<BundleScriptAssets>());

// A count with thousands grouped by ",": 1234567 gives "1,234,567".
std::string formatThousands(uint64_t value);

} // namespace qdf_conv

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
    virtual std::vector<uint8_t> convert(const std::string& presentationJson) = 0;
};

class PptxGenWithJsRuntime final : public PptxgenjsInterface {
public:
    explicit PptxGenWithJsRuntime(std::shared_ptr<JavascriptRuntimeWrapper> runtime,
                                  std::shared_ptr<ScriptAssetSource> assets = std::make_shared<BundleScriptAssets>());

    // Throws LibraryInitializeException when a script fails to evaluate;
    // a script that cannot be read throws ScriptAssetReadError.
    void init() override;

    // Throws LibraryInitializeException as init does, LibraryProcessException
    // when the call of generate throws, JsPromiseException when its promise is
    // rejected or can never settle, and Base64DecodeError for a result that
    // is not Base64.
    std::vector<uint8_t> convert(const std::string& presentationJson) override;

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

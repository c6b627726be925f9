// A drawing-data file (ZIP bytes) through the whole conversion the
// application runs on it: read, backgrounds cut, mapped to the presentation
// model and drawn into a PPTX file in memory by the script host. Every
// failure must be one the converter documents; a presentation that comes out
// must be a ZIP archive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "common/Exceptions.h"
#include "common/Log.h"
#include "presentation/PresentationConverter.h"
#include "presentation/library/pptxgenjs/JavascriptRuntimeWrapper.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "qdf2/platform/PngCodec.h"
#include "qdf2/platform/XmlDocument.h"

namespace {

using namespace qdf_conv;

// One script context for the run, its scripts loaded once; each input gets
// a converter of its own over it, as each presentation of the application
// does.
std::shared_ptr<PptxgenjsInterface> Host()
{
    static const std::shared_ptr<PptxgenjsInterface> host = [] {
        Log::setSink(nullptr);
        // Outside the application bundle the script assets are found in
        // the build's bundle tree.
        setenv("LUMORA_RESOURCES_DIR", LUMORA_RESOURCES_DIR, 0);
        std::shared_ptr<PptxgenjsInterface> made = getPptxgenjs(getRuntime());
        made->init();
        return made;
    }();
    return host;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 18))
        return 0;
    PresentationConverter converter(std::make_unique<PptxgenjsLibrary>(Host()));
    converter.init(PresentationParam{});
    try {
        converter.parseQdf2FileFromBytes(PresentationParam::parseFromBytes(Bytes(data, data + size)));
    } catch (const Qdf2Exception&) {
        return 0;
    } catch (const XmlParseError&) {
        return 0;
    } catch (const std::domain_error&) {
        return 0;
    }
    try {
        const PresentationResult result = converter.convert(PresentationParam::convert());
        const std::vector<uint8_t>& pptx = result.presentationData();
        if (pptx.size() < 4 || pptx[0] != 'P' || pptx[1] != 'K')
            std::abort();
    } catch (const Qdf2Exception&) {
    } catch (const UnsupportedOperationError&) {
    } catch (const JsonEncodingError&) {
    } catch (const PngCodecError&) {
    }
    return 0;
}

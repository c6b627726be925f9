#include "presentation/PresentationConverter.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "qdf2/platform/PngCodec.h"

#include <stdexcept>

namespace qdf_conv {
namespace {

const ImageElement* firstBackground(const SvgElement& svg)
{
    for (const Element& child : svg.children) {
        const ImageElement* image = child.as<ImageElement>();
        if (image && image->id.starts_with("background")) {
            return image;
        }
    }
    return nullptr;
}

// Cuts the background to the screen the way drawing the slide will, short
// of re-encoding the cut, which cannot fail and costs several times the
// decoding. Throws PngCodecError when the image does not decode or the cut is
// empty or not finite.
void cropBackground(const ImageElement& background, const Qdf2Container& container)
{
    for (const Qdf2Image& image : container.images) {
        if (image.filename == background.href) {
            Qdf2Utils::cropToScreen(background, image, container.screenHeight, container.screenWidth);
            return;
        }
    }
}

} // namespace

Qdf2Container skipUndecodableBackgrounds(const Qdf2Container& container)
{
    Qdf2Container checked = container;
    for (Qdf2Page& page : checked.pages) {
        // Each pass removes one child, so the loop ends.
        while (const ImageElement* background = firstBackground(page.svg)) {
            try {
                cropBackground(*background, checked);
                break;
            } catch (const PngCodecError& error) {
                Json data = Json::object();
                data["id"] = background->id;
                data["href"] = background->href;
                data["error"] = error.what();
                Log::warn("Background image could not be decoded.", data);
                const ImageElement skipped = *background;
                page.svg = page.svg.skipElem(skipped);
            }
        }
    }
    return checked;
}

PresentationConverter::PresentationConverter(std::unique_ptr<PresentationLibraryInterface> library)
    : m_library(std::move(library))
{
    Log::info("Set conversion library. (" + m_library->toString() + ")");
}

std::unique_ptr<PresentationLibraryInterface> PresentationConverter::getLibrary()
{
    return std::make_unique<PptxgenjsLibrary>(getPptxgenjs(getRuntime()));
}

PresentationResult PresentationConverter::init(const PresentationParam& param)
{
    Log::debug("Library initialization start.");
    try {
        m_library->init(param.options);
    } catch (const LibraryException& error) {
        Log::error("Failed to open library.", std::nullopt, &error);
        throw Qdf2Exception();
    }
    Log::debug("Library initialization done.");
    return PresentationResult::init();
}

PresentationResult PresentationConverter::parseQdf2FileFromBytes(const PresentationParam& param)
{
    if (!param.bytes) {
        throw std::invalid_argument("parseQdf2FileFromBytes needs the file's bytes.");
    }
    const Bytes& bytes = *param.bytes;
    Json data = Json::object();
    data["size"] = bytes.size();
    Log::debug("Add QDF2 file from binary.", data);

    // The first page of the first file with pages fixes the size of all.
    std::optional<Length> screenWidth;
    std::optional<Length> screenHeight;
    for (const Qdf2Container& earlier : m_containers) {
        if (!earlier.pages.empty()) {
            screenWidth = earlier.pages.front().svg.width;
            screenHeight = earlier.pages.front().svg.height;
            break;
        }
    }

    try {
        const Archive archive = toArchive(bytes);
        Qdf2Container container = Qdf2Container::fromArchive(archive, screenWidth, screenHeight).checkImage();
        container = skipUndecodableBackgrounds(container);
        m_containers.push_back(std::move(container));
    } catch (const Qdf2Exception& error) {
        Log::error("Failed to parse QDF2 file.", std::nullopt, &error);
        throw;
    }
    return PresentationResult::parse(m_containers.back().getSkipList());
}

PresentationResult PresentationConverter::convert(const PresentationParam&)
{
    try {
        return PresentationResult::convert(m_library->convert(m_containers));
    } catch (const LibraryInitializeException& error) {
        Log::error("Failed to open library.", std::nullopt, &error);
        throw Qdf2Exception();
    } catch (const LibraryProcessException& error) {
        Log::error("Failed to output presentation file.", std::nullopt, &error);
        throw Qdf2Exception();
    }
}

} // namespace qdf_conv

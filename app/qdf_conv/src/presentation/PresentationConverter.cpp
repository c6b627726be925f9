#include "presentation/PresentationConverter.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "qdf2/platform/PngCodec.h"

#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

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

// Cuts the background to the screen the way drawing the slide would, and
// keeps the cut so that drawing needs no second decode: nothing when the cut
// keeps the whole image (its stored PNG serves as it is), else the cut's PNG.
// The image is cut row by row as it decodes, never held decoded whole.
// Nothing for an image that is not stored. Throws PngCodecError when the image
// does not decode or the cut is empty or not finite.
std::optional<Qdf2BackgroundCut> cutBackground(const ImageElement& background, const Qdf2Container& container,
                                               ConcurrencyGauge* gauge)
{
    const Qdf2Image* image = container.findImage(background.href);
    if (!image) {
        return std::nullopt;
    }
    const ScreenCrop crop = Qdf2Utils::screenCrop(background, container.screenHeight, container.screenWidth);
    const ConcurrencyGauge::Entry decoding(gauge);
    PngCut made = cutPngFast(image->data, crop.left, crop.top, crop.width, crop.height);
    return Qdf2BackgroundCut{background.href, crop.left, crop.top, std::move(made.png)};
}

// What checking one page's background gave: the cut, and the warning data of
// each background left out on the way, to be logged in page order.
struct BackgroundOutcome {
    std::optional<Qdf2BackgroundCut> cut;
    std::vector<Json> skipped;
};

BackgroundOutcome checkPageBackground(Qdf2Page& page, const Qdf2Container& container, ConcurrencyGauge* gauge)
{
    BackgroundOutcome outcome;
    // Each pass removes one child, so the loop ends.
    while (const ImageElement* background = firstBackground(page.svg)) {
        try {
            outcome.cut = cutBackground(*background, container, gauge);
            break;
        } catch (const PngCodecError& error) {
            Json data = Json::object();
            data["id"] = background->id;
            data["href"] = background->href;
            data["error"] = error.what();
            outcome.skipped.push_back(std::move(data));
            const ImageElement skipped = *background;
            page.svg = page.svg.skipElem(skipped);
        }
    }
    return outcome;
}

// Whether drawing the page takes this element's picture from its cut rather
// than from the stored PNG: it is the page's background and its cut is a PNG
// of its own.
bool drawnFromItsCut(const ImageElement& image, const Qdf2Page& page, const Qdf2Container& container)
{
    if (&image != firstBackground(page.svg)) {
        return false;
    }
    try {
        const ScreenCrop crop = Qdf2Utils::screenCrop(image, container.screenHeight, container.screenWidth);
        const Qdf2BackgroundCut* cut = container.findBackgroundCut(image.href, crop.left, crop.top);
        return cut && cut->png;
    } catch (const PngCodecError&) {
        // A background placed at a position that is not a finite number
        // has no cut.
        return false;
    }
}

// Lets go of the bytes of each stored PNG that, now the cuts are made, no
// page draws from: the large photos a drawing's backgrounds are cut from are
// then not held while the presentation is drawn.
void releaseImagesOnlyCut(Qdf2Container& container)
{
    std::set<std::string> drawnAsStored;
    for (const Qdf2Page& page : container.pages) {
        for (const Element& child : page.svg.children) {
            const ImageElement* image = child.as<ImageElement>();
            if (image && !drawnFromItsCut(*image, page, container)) {
                drawnAsStored.insert(image->href);
            }
        }
    }
    for (Qdf2Image& image : container.images) {
        const bool cut = std::any_of(container.backgroundCuts.begin(), container.backgroundCuts.end(),
                                     [&](const Qdf2BackgroundCut& made) { return made.href == image.filename; });
        if (cut && !drawnAsStored.contains(image.filename)) {
            Bytes().swap(image.data);
        }
    }
}

} // namespace

Qdf2Container skipUndecodableBackgrounds(const Qdf2Container& container, BackgroundCutWorkers workers)
{
    Qdf2Container copy = container;
    return skipUndecodableBackgrounds(std::move(copy), workers);
}

Qdf2Container skipUndecodableBackgrounds(Qdf2Container&& container, BackgroundCutWorkers workers)
{
    Qdf2Container checked = std::move(container);
    // Pages are independent: each task changes only its own page and reads
    // the images and the screen size, which stay as they are. The warnings
    // wait for the loop below, so the log keeps the page order. An arena of
    // the given size runs the tasks, so no more cuts than workers are under
    // way at once, whatever threads the caller's arena has.
    std::vector<BackgroundOutcome> outcomes(checked.pages.size());
    const int concurrency = workers.workers > 0 ? static_cast<int>(workers.workers)
                                                : tbb::this_task_arena::max_concurrency();
    tbb::task_arena arena(concurrency);
    arena.execute([&] {
        tbb::parallel_for(size_t{0}, checked.pages.size(), [&](size_t index) {
            outcomes[index] = checkPageBackground(checked.pages[index], checked, workers.gauge);
        });
    });
    checked.backgroundCuts.clear();
    for (BackgroundOutcome& outcome : outcomes) {
        for (const Json& data : outcome.skipped) {
            Log::warn("Background image could not be decoded.", data);
        }
        if (outcome.cut && !checked.findBackgroundCut(outcome.cut->href, outcome.cut->left, outcome.cut->top)) {
            checked.backgroundCuts.push_back(std::move(*outcome.cut));
        }
    }
    releaseImagesOnlyCut(checked);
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
        Qdf2Container container = Qdf2Container::fromArchive(toArchive(bytes), screenWidth, screenHeight).checkImage();
        container = skipUndecodableBackgrounds(std::move(container));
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

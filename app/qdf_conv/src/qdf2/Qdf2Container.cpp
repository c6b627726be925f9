/*
 * Turns the bytes of a drawing-data ZIP into a Qdf2Container and serves lookups on it afterwards.
 * toArchive decodes the ZIP under the caps of Qdf2Limits.h. fromArchive first parses every page
 * entry's SVG in parallel, then walks the entries in archive order: it logs each entry, checks
 * each page's size against the reference size and sorts entries into pages, PNG images and
 * background texts. checkImage moves image elements whose href names no stored image onto their
 * page's skip list, which getSkipList reports. Qdf2Utils turns an image element into a data URI,
 * optionally cutting the image to the screen rectangle first.
 */
#include "qdf2/Qdf2Container.h"

#include "common/Exceptions.h"
#include "common/Log.h"
#include "common/TextForm.h"
#include "qdf2/Qdf2Limits.h"
#include "qdf2/SvgParser.h"
#include "qdf2/TextUtil.h"
#include "qdf2/platform/Base64.h"
#include "qdf2/platform/PngCodec.h"
#include "qdf2/platform/XmlDocument.h"
#include "qdf2/platform/ZipReader.h"

#include <tbb/parallel_for.h>

#include <exception>
#include <optional>
#include <vector>

namespace qdf_conv {

namespace {

// "#,###": thousands grouped with commas.
std::string groupedNumber(uint64_t value)
{
    // Commas are inserted from the right so earlier positions stay valid: 1234567 has 7 digits, so
    // at = 4 gives "1234,567", then at = 1 gives "1,234,567". Three or fewer digits never enter
    // the loop.
    std::string digits = std::to_string(value);
    // The position is a signed int because size - 3 is negative for one- or two-digit numbers.
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<size_t>(at), ",");
    return digits;
}

std::string_view asText(const Bytes& bytes)
{
    // A view over the bytes, not a copy, so it is only valid while the vector lives and is not
    // moved from.
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

bool isPageName(const std::string& name)
{
    // Both the prefix and the suffix must match; a name such as "page_1.png" is not a page.
    return text::startsWith(name, "page_") && text::endsWith(name, ".svg");
}

// "image/" and the extension without its dot.
std::string mimeTypeOf(const std::string& name)
{
    // The last dot is used, so "a.b.png" gives "image/png"; a name without a dot gives "image/".
    const size_t dot = name.rfind('.');
    return "image/" + (dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

// Turns a failed truncation (a non-finite value) into a PngCodecError naming what was being cut.
int64_t cropValue(const std::optional<int64_t>& value, const char* what)
{
    if (!value)
        throw PngCodecError(std::string("Crop ") + what + " is not a finite number");
    return *value;
}

} // namespace

Archive toArchive(const Bytes& bytes)
{
    const ZipLimits zipLimits{limits::kMaxZipEntries, limits::kMaxZipEntryBytes, limits::kMaxZipTotalBytes};
    std::vector<ZipEntry> entries;
    try {
        entries = readZip(bytes, zipLimits);
    } catch (const ZipArchiveError& error) {
        // A password-protected archive gets the extra "password": null data on its warning; other
        // archive errors log only the message.
        if (error.needsPassword()) {
            Json data = Json::object();
            data["password"] = nullptr;
            Log::warn(error.what(), data);
        } else {
            Log::warn(error.what());
        }
        // The thrown Qdf2Exception carries no reason; the warn line above is the only record of
        // why the archive was refused.
        throw Qdf2Exception();
    }
    Archive archive;
    archive.entries.reserve(entries.size());
    for (ZipEntry& entry : entries) {
        ArchiveEntry archived;
        archived.name = std::move(entry.name);
        // The size is taken before the content is moved out on the next lines.
        archived.size = entry.content.size();
        archived.isDirectory = entry.isDirectory;
        archived.content = std::move(entry.content);
        archive.entries.push_back(std::move(archived));
    }
    return archive;
}

// ---- Qdf2Page and friends -------------------------------------------------

Qdf2Page Qdf2Page::fromString(std::string filename, std::string_view text)
{
    // Uses the UTF-8 parse, unlike the Latin-1 parse used for pages read from an archive.
    return {std::move(filename), SvgParser().parse(text)};
}

std::string Qdf2Page::toString() const
{
    return TextForm("Qdf2Page").field("filename", filename).field("svg", svg).str();
}

std::string Qdf2Image::toString() const
{
    return TextForm("Qdf2Image").field("filename", filename).field("mimeType", mimeType).field("data", data).str();
}

std::string Qdf2BgInfoPage::toString() const
{
    return TextForm("Qdf2BgInfoPage").field("filename", filename).field("text", text).str();
}

// ---- Qdf2Container --------------------------------------------------------

namespace {

// The image bytes of an entry: copied from a shared archive, moved out of
// one handed over.
Bytes imageBytes(const ArchiveEntry& entry) { return entry.content; }
// Chosen when the archive was handed over by rvalue; the entry's content is left empty afterwards.
Bytes imageBytes(ArchiveEntry& entry) { return std::move(entry.content); }

// One page entry parsed ahead: its tree, or what the parser threw, and the
// parser's log lines, written when the entry's turn comes.
struct ParsedPage {
    std::optional<SvgElement> svg;
    std::exception_ptr failure;
    DeferredLog lines;
};

// The page entries' texts parsed in parallel (pages are independent), one
// slot per archive entry; other entries' slots stay empty.
template <typename ArchiveRef>
std::vector<ParsedPage> parsePages(const ArchiveRef& archive)
{
    // One slot per entry keeps slot index equal to entry index, and each task writes only its own
    // slot, so the tasks share no state.
    std::vector<ParsedPage> parsed(archive.entries.size());
    tbb::parallel_for(size_t{0}, archive.entries.size(), [&](size_t index) {
        const auto& entry = archive.entries[index];
        if (!isPageName(entry.name))
            return;
        ParsedPage& page = parsed[index];
        try {
            // Page bytes are ISO 8859-1: one character per byte.
            page.svg = SvgParser(&page.lines).parseLatin1(asText(entry.content));
        } catch (...) {
            // Any exception is captured so one bad page does not stop the others; it is rethrown
            // in the serial loop, in archive order.
            page.failure = std::current_exception();
        }
    });
    return parsed;
}

// Takes the archive by forwarding reference: a const archive makes entry const and selects the
// copying imageBytes, a non-const one the moving overload.
template <typename ArchiveRef>
Qdf2Container containerFromArchive(ArchiveRef&& archive, const std::optional<Length>& screenWidth,
                                   const std::optional<Length>& screenHeight)
{
    Json files = Json::object();
    files["files"] = archive.entries.size();
    Log::debug("Zip binary data decoded into archive file.", files);

    // Parsing finishes before the loop moves any image bytes out, so page texts are read intact.
    std::vector<ParsedPage> parsedPages = parsePages(archive);
    // Advanced once per entry so each entry is paired with the slot parsePages filled for it.
    size_t entryIndex = 0;

    Qdf2Container container;
    std::optional<Length> width = screenWidth;
    std::optional<Length> height = screenHeight;
    for (auto& entry : archive.entries) {
        ParsedPage& parsed = parsedPages[entryIndex++];
        Json data = Json::object();
        data["filename"] = entry.name;
        data["size"] = groupedNumber(entry.size) + " bytes";
        Log::debug("extract file.", data);
        if (entry.isDirectory)
            Log::warn("Directory was detected in the compressed file.", data);

        const Bytes& content = entry.content;
        if (isPageName(entry.name)) {
            Qdf2Page page;
            page.filename = entry.name;
            // The page's parser lines are written before any rethrow, so they appear ahead of the
            // error line for the same page.
            parsed.lines.flush();
            try {
                // Only SvgParseException is turned into a logged Qdf2Exception; any other
                // exception from parsing propagates unchanged.
                if (parsed.failure)
                    std::rethrow_exception(parsed.failure);
                // For a page entry with no failure the parser returned a tree, so the optional
                // holds a value here.
                page.svg = std::move(*parsed.svg);
            } catch (const SvgParseException& error) {
                Json name = Json::object();
                name["filename"] = entry.name;
                Log::error("Failed while parsing SVG file.", name, &error);
                throw Qdf2Exception();
            }
            // If either size is missing, both are taken from this page: with only a width given,
            // the first page's width replaces it.
            if (!width || !height) {
                width = page.svg.width;
                height = page.svg.height;
            } else if (!width->sameKindAndValue(page.svg.width) || !height->sameKindAndValue(page.svg.height)) {
                throw Qdf2Exception();
            }
            container.pages.push_back(std::move(page));
        } else if (text::endsWith(entry.name, ".png")) {
            container.images.push_back({entry.name, mimeTypeOf(entry.name), imageBytes(entry)});
        } else if (text::startsWith(entry.name, "bgInfoPage_")) {
            // Each byte is one ISO 8859-1 character, stored converted to UTF-8.
            container.bgInfoPages.push_back({entry.name, latin1ToUtf8(asText(content))});
        } else {
            Json name = Json::object();
            name["filename"] = entry.name;
            Log::warn("Process could not be determined from the file name.", name);
        }
    }
    // Only the numeric value of each Length is kept on the container.
    if (width)
        container.screenWidth = width->value;
    if (height)
        container.screenHeight = height->value;
    return container;
}

} // namespace

Qdf2Container Qdf2Container::fromArchive(const Archive& archive, const std::optional<Length>& screenWidth,
                                         const std::optional<Length>& screenHeight)
{
    return containerFromArchive(archive, screenWidth, screenHeight);
}

Qdf2Container Qdf2Container::fromArchive(Archive&& archive, const std::optional<Length>& screenWidth,
                                         const std::optional<Length>& screenHeight)
{
    // Inside this function archive is a named lvalue, so the template sees a non-const Archive&
    // and image bytes are moved out of the caller's archive.
    return containerFromArchive(archive, screenWidth, screenHeight);
}

const Qdf2Image* Qdf2Container::findImage(const std::string& href) const
{
    // Linear search by exact filename; the first match wins when names repeat.
    for (const Qdf2Image& image : images) {
        if (image.filename == href)
            return &image;
    }
    return nullptr;
}

const Qdf2BackgroundCut* Qdf2Container::findBackgroundCut(const std::string& href, int64_t left, int64_t top) const
{
    // A cut matches only when href, left and top all match.
    for (const Qdf2BackgroundCut& cut : backgroundCuts) {
        if (cut.href == href && cut.left == left && cut.top == top)
            return &cut;
    }
    return nullptr;
}

Qdf2Container Qdf2Container::checkImage() const&
{
    // Copies once, then lets the rvalue form do the work on the copy.
    Qdf2Container checked = *this;
    return std::move(checked).checkImage();
}

Qdf2Container Qdf2Container::checkImage() &&
{
    Qdf2Container checked = std::move(*this);
    for (Qdf2Page& page : checked.pages) {
        // Walk the page's original children; each missing image leaves the
        // current tree in turn.
        const std::vector<Element> children = page.svg.children;
        for (const Element& child : children) {
            // Null for any child that is not an image element.
            const ImageElement* image = child.as<ImageElement>();
            // checked.images is never changed by this loop, so every lookup sees the full image
            // list.
            if (!image || checked.findImage(image->href))
                continue;
            Json data = Json::object();
            data["id"] = image->id;
            data["href"] = image->href;
            Log::warn("referenced href does not exist in Qdf2Image array.", data);
            // skipElem returns a new tree, replacing page.svg on each missing image.
            page.svg = page.svg.skipElem(*image);
        }
    }
    return checked;
}

SkipList Qdf2Container::getSkipList() const
{
    SkipList list;
    // Pages with nothing left out do not appear in the list.
    for (const Qdf2Page& page : pages) {
        if (!page.svg.skipChildren.empty())
            list.emplace_back(page.filename, page.svg.skipChildren);
    }
    return list;
}

std::string Qdf2Container::toString() const
{
    // The background cuts are not part of this text.
    return TextForm("Qdf2Container")
        .field("pages", pages)
        .field("images", images)
        .field("bgInfoPages", bgInfoPages)
        .field("screenWidth", screenWidth)
        .field("screenHeight", screenHeight)
        .str();
}

// ---- Qdf2Utils ------------------------------------------------------------

std::optional<std::string> Qdf2Utils::getImageBase64String(const ImageElement& element,
                                                           const std::vector<Qdf2Image>& images, bool isCrop,
                                                           const std::optional<Number>& screenHeight,
                                                           const std::optional<Number>& screenWidth)
{
    // Same first-match rule as findImage.
    const Qdf2Image* found = nullptr;
    for (const Qdf2Image& image : images) {
        if (image.filename == element.href) {
            found = &image;
            break;
        }
    }
    if (!found)
        return std::nullopt;

    // Without a crop the stored bytes are encoded as they are, with no decoding.
    if (!isCrop)
        return "data:" + found->mimeType + ";base64," + base64Encode(found->data);

    const RgbaImage cropped = cropToScreen(element, *found, screenHeight, screenWidth);
    // The stored mime type is kept while the data is re-encoded as PNG.
    return "data:" + found->mimeType + ";base64," + base64Encode(encodePng(cropped));
}

RgbaImage Qdf2Utils::cropToScreen(const ImageElement& element, const Qdf2Image& image,
                                  const std::optional<Number>& screenHeight, const std::optional<Number>& screenWidth)
{
    const ScreenCrop crop = screenCrop(element, screenHeight, screenWidth);
    // The whole image is decoded before the rectangle is cut and clipped.
    return cropImage(decodePng(image.data), crop.left, crop.top, crop.width, crop.height);
}

ScreenCrop Qdf2Utils::screenCrop(const ImageElement& element, const std::optional<Number>& screenHeight,
                                 const std::optional<Number>& screenWidth)
{
    // The part of the image on the screen: an image placed at (-100, -50) is
    // cut from (100, 50).
    ScreenCrop crop;
    // Truncation goes toward zero: x = -100.7 gives left 100, and x = 0.5 gives left 0.
    crop.left = cropValue(truncateToInteger(-element.x.value), "position");
    crop.top = cropValue(truncateToInteger(-element.y.value), "position");
    // An absent screen size gives 0 here, an empty rectangle; a size of 1920.9 gives 1920.
    crop.width = screenWidth ? cropValue(truncateToInteger(*screenWidth), "size") : 0;
    crop.height = screenHeight ? cropValue(truncateToInteger(*screenHeight), "size") : 0;
    return crop;
}

} // namespace qdf_conv

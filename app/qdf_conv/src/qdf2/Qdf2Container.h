#pragma once
// The QDF2 drawing-data file: a ZIP of SVG pages, PNG images and
// background-information texts, sorted by entry name into a container.
#include "qdf2/Number.h"
#include "qdf2/SvgElements.h"
#include "qdf2/SvgValues.h"
#include "qdf2/platform/PngCodec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qdf_conv {

using Bytes = std::vector<uint8_t>;

// One entry of a decoded ZIP, in the archive's own order.
struct ArchiveEntry {
    std::string name;
    uint64_t size = 0;   // uncompressed size, as counted while inflating
    bool isDirectory = false;
    Bytes content;       // empty for directories
};

struct Archive {
    std::vector<ArchiveEntry> entries;
};

// Decodes the bytes as a ZIP without a password. Entry names are only ever
// matched against names, never used as paths. Throws Qdf2Exception (after a
// warn line with the reason) for a damaged archive or one past the caps of
// Qdf2Limits.h.
Archive toArchive(const Bytes& bytes);

struct Qdf2Page {
    std::string filename;
    SvgElement svg;

    // Parses the page text (UTF-8) with SvgParser.
    static Qdf2Page fromString(std::string filename, std::string_view text);

    std::string toString() const;
    friend bool operator==(const Qdf2Page&, const Qdf2Page&) = default;
};

struct Qdf2Image {
    std::string filename;
    std::string mimeType; // "image/png"
    Bytes data;

    std::string toString() const;
    friend bool operator==(const Qdf2Image&, const Qdf2Image&) = default;
};

struct Qdf2BgInfoPage {
    std::string filename;
    std::string text; // the entry's bytes as ISO 8859-1, held as UTF-8

    std::string toString() const;
    friend bool operator==(const Qdf2BgInfoPage&, const Qdf2BgInfoPage&) = default;
};

// A background image cut to the screen once, when its file was added: the
// image and the cut's origin (as Qdf2Utils::screenCrop gives it), and the PNG
// of the cut, or none when the cut keeps the whole image, whose stored PNG
// then serves as it is.
struct Qdf2BackgroundCut {
    std::string href;
    int64_t left = 0;
    int64_t top = 0;
    std::optional<Bytes> png;

    friend bool operator==(const Qdf2BackgroundCut&, const Qdf2BackgroundCut&) = default;
};

// Page file name -> XML texts of the elements left out of that page.
using SkipList = std::vector<std::pair<std::string, std::vector<std::string>>>;

struct Qdf2Container {
    std::vector<Qdf2Page> pages;            // archive entry order
    std::vector<Qdf2Image> images;          // archive entry order
    std::vector<Qdf2BgInfoPage> bgInfoPages; // archive entry order
    std::optional<Number> screenWidth;
    std::optional<Number> screenHeight;
    // Background cuts made ahead of drawing; a background without one is
    // cut when the presentation is drawn.
    std::vector<Qdf2BackgroundCut> backgroundCuts;

    // Sorts the entries into pages, images and texts. Every page must have
    // the reference size (the given one, or the first page's when absent);
    // a mismatch or a page the SVG parser refuses throws Qdf2Exception. A page
    // that is not well-formed XML throws XmlParseError.
    static Qdf2Container fromArchive(const Archive& archive,
                                     const std::optional<Length>& screenWidth = std::nullopt,
                                     const std::optional<Length>& screenHeight = std::nullopt);
    // The same, moving the image bytes out of the archive instead of copying.
    static Qdf2Container fromArchive(Archive&& archive, const std::optional<Length>& screenWidth = std::nullopt,
                                     const std::optional<Length>& screenHeight = std::nullopt);

    // A copy in which every image element whose image is missing is moved
    // to its page's skip list; the rvalue form works in place.
    Qdf2Container checkImage() const&;
    Qdf2Container checkImage() &&;

    // The stored image the name refers to, or null.
    const Qdf2Image* findImage(const std::string& href) const;
    // The cut made ahead for a background placed at this origin, or null.
    const Qdf2BackgroundCut* findBackgroundCut(const std::string& href, int64_t left, int64_t top) const;

    // For each page with left-out elements, in page order.
    SkipList getSkipList() const;

    std::string toString() const;
    friend bool operator==(const Qdf2Container&, const Qdf2Container&) = default;
};

// The screen rectangle a background is cut to: from (-x, -y), screen width
// by screen height, before clipping to the image.
struct ScreenCrop {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
};

class Qdf2Utils {
public:
    // "data:image/png;base64,..." of the image the element's href names, or
    // nothing when there is none. With isCrop the image is cut to the screen
    // (from (-x, -y), screenWidth by screenHeight, clipped to the image) and
    // re-encoded; a crop that cannot be made (undecodable image, empty or
    // non-finite rectangle) throws PngCodecError.
    static std::optional<std::string> getImageBase64String(
        const ImageElement& element, const std::vector<Qdf2Image>& images, bool isCrop = false,
        const std::optional<Number>& screenHeight = std::nullopt,
        const std::optional<Number>& screenWidth = std::nullopt);

    // The crop getImageBase64String makes, short of re-encoding it: the image
    // decoded and cut to the screen. Throws PngCodecError as above.
    static RgbaImage cropToScreen(const ImageElement& element, const Qdf2Image& image,
                                  const std::optional<Number>& screenHeight,
                                  const std::optional<Number>& screenWidth);

    // The rectangle cropToScreen cuts, before clipping. Throws PngCodecError
    // for a position or size that is not a finite number.
    static ScreenCrop screenCrop(const ImageElement& element, const std::optional<Number>& screenHeight,
                                 const std::optional<Number>& screenWidth);
};

} // namespace qdf_conv

#pragma once
// The whole reading road of one drawing-data file, as the converter drives
// it, for robustness tests and fuzzing: every failure must be one of the
// documented errors, never a crash.
#include "common/Exceptions.h"
#include "qdf2/Qdf2Container.h"
#include "qdf2/SvgParser.h"
#include "qdf2/platform/PngCodec.h"
#include "qdf2/platform/XmlDocument.h"

#include <stdexcept>

namespace qdf_conv::test {

enum class PipelineOutcome { read, refused };

inline void useImages(const Qdf2Container& container)
{
    for (const Qdf2Page& page : container.pages) {
        for (const Element& child : page.svg.children) {
            if (const ImageElement* image = child.as<ImageElement>()) {
                try {
                    Qdf2Utils::getImageBase64String(*image, container.images, true, container.screenHeight,
                                                    container.screenWidth);
                } catch (const PngCodecError&) {
                }
                // The cut made while the image decodes, as backgrounds are.
                try {
                    const ScreenCrop crop = Qdf2Utils::screenCrop(*image, container.screenHeight, container.screenWidth);
                    if (const Qdf2Image* stored = container.findImage(image->href))
                        cutPngFast(stored->data, crop.left, crop.top, crop.width, crop.height);
                } catch (const PngCodecError&) {
                }
            }
        }
    }
}

// Refusals the reader documents: an archive or page refused, XML that is not
// well-formed, a colour percentage that is not finite.
inline PipelineOutcome readQdf2(const Bytes& bytes)
{
    try {
        const Qdf2Container container = Qdf2Container::fromArchive(toArchive(bytes)).checkImage();
        container.getSkipList();
        container.toString();
        useImages(container);
        return PipelineOutcome::read;
    } catch (const Qdf2Exception&) {
    } catch (const XmlParseError&) {
    } catch (const std::domain_error&) {
    }
    return PipelineOutcome::refused;
}

inline PipelineOutcome parseSvg(std::string_view bytes)
{
    try {
        const SvgElement svg = SvgParser().parseLatin1(bytes);
        for (const Element& child : svg.children)
            child.toJson().dump(-1, ' ', false, Json::error_handler_t::replace);
        return PipelineOutcome::read;
    } catch (const SvgParseException&) {
    } catch (const XmlParseError&) {
    } catch (const std::domain_error&) {
    }
    return PipelineOutcome::refused;
}

} // namespace qdf_conv::test

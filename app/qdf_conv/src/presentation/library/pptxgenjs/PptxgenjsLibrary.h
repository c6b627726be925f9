#pragma once
// The generator layer: turns the parsed QDF2 containers into the
// presentation model (one slide per page, one object per element), hands its
// JSON to the script host and returns the PPTX bytes.
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "presentation/library/pptxgenjs/PptxgenjsTransformer.h"
#include "qdf2/Qdf2Container.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace qdf_conv {

// An element or image the presentation cannot carry.
class UnsupportedOperationError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The images a presentation hands to the script as binaries, each once, by
// the name its JSON carries in place of a data URI. The bytes are not
// copied: the containers must outlive the table.
class PresentationImages {
public:
    // The name of the bytes, added on first use.
    const std::string& nameOf(const Bytes& bytes);
    // The name of bytes made for this presentation, which the table keeps.
    const std::string& nameOfOwned(Bytes bytes);

    const std::vector<ScriptBinary>& binaries() const { return m_binaries; }

private:
    std::map<const Bytes*, size_t> m_indexByBytes;
    std::deque<Bytes> m_owned;
    std::vector<ScriptBinary> m_binaries;
};

class PresentationLibraryInterface {
public:
    virtual ~PresentationLibraryInterface() = default;
    virtual void init(const std::optional<PresentationOption>& options) = 0;
    virtual std::vector<uint8_t> convert(const std::vector<Qdf2Container>& containers) = 0;
    // The type name.
    virtual std::string toString() const = 0;
};

class PptxgenjsLibrary final : public PresentationLibraryInterface {
public:
    explicit PptxgenjsLibrary(std::shared_ptr<PptxgenjsInterface> pptxgenjs);

    // Keeps the options and loads the scripts.
    void init(const std::optional<PresentationOption>& options) override;

    // Builds the presentation, encodes it as JSON and lets the host draw it;
    // the JSON names the images, which go to the host as binaries.
    // Unsupported elements and images throw UnsupportedOperationError; the
    // host's failures pass through.
    std::vector<uint8_t> convert(const std::vector<Qdf2Container>& containers) override;

    std::string toString() const override { return "PptxgenjsLibrary"; }

    // The mapping, open to tests. Without an image table, images are data
    // URIs; with one, they are the table's names.
    PptxgenjsPresentation _toPresentation(const std::vector<Qdf2Container>& containers,
                                          PresentationImages* images = nullptr) const;
    PptxgenjsSlide _toSlide(const Qdf2Container& container, const Qdf2Page& page,
                            PresentationImages* images = nullptr) const;
    PptxgenjsObject _toObject(const Qdf2Container& container, const Element& element,
                              PresentationImages* images = nullptr) const;

    static PptxgenjsObjectRect _toObjectRect(const RectElement& element);
    static PptxgenjsObjectOval _toObjectOval(const EllipseElement& element);
    static PptxgenjsObjectLine _toObjectLine(const LineElement& element);
    static PptxgenjsObjectTriangle _toObjectTriangle(const PolygonElement& element);
    static PptxgenjsObjectFreeform _toObjectFreeform(const PolylineElement& element);
    static PptxgenjsObjectImage _toObjectImage(const Qdf2Container& container, const ImageElement& element,
                                               PresentationImages* images = nullptr);
    // The data URI, or with an image table the image's name in it.
    static std::string _imageReference(const Qdf2Container& container, const ImageElement& element, bool isCrop,
                                       PresentationImages* images);
    static std::string _getImageBase64String(const Qdf2Container& container, const ImageElement& element,
                                             bool isCrop = false);
    // The background cut made when the file was added, or null.
    static const Qdf2BackgroundCut* _findBackgroundCut(const Qdf2Container& container, const ImageElement& element);
    static std::optional<ShapeFillProps> _getShapeLinePropsFromFillAttribute(const FillAttribute& fill,
                                                                             const Number& opacity);
    // Applies the transform list in order; a method other than matrix throws
    // UnsupportedOperationError.
    static PptxgenjsTransformer& _transfrom(PptxgenjsTransformer& transformer, const TransformAttribute& transform);

    const std::optional<PresentationOption>& options() const { return m_options; }

private:
    std::shared_ptr<PptxgenjsInterface> m_pptxgenjs;
    std::optional<PresentationOption> m_options;
};

} // namespace qdf_conv

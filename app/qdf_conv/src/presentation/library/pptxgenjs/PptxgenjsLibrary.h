#pragma once
// The generator layer: turns the parsed QDF2 containers into the
// presentation model (one slide per page, one object per element), hands its
// JSON to the script host and returns the PPTX bytes.
#include "presentation/library/pptxgenjs/PptxGenWithJsRuntime.h"
#include "presentation/library/pptxgenjs/PptxgenjsModel.h"
#include "presentation/library/pptxgenjs/PptxgenjsTransformer.h"
#include "qdf2/Qdf2Container.h"

#include <cstdint>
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

    // Builds the presentation, encodes it as JSON and lets the host draw it.
    // Unsupported elements and images throw UnsupportedOperationError; the
    // host's failures pass through.
    std::vector<uint8_t> convert(const std::vector<Qdf2Container>& containers) override;

    std::string toString() const override { return "PptxgenjsLibrary"; }

    // The mapping, open to tests.
    PptxgenjsPresentation _toPresentation(const std::vector<Qdf2Container>& containers) const;
    PptxgenjsSlide _toSlide(const Qdf2Container& container, const Qdf2Page& page) const;
    PptxgenjsObject _toObject(const Qdf2Container& container, const Element& element) const;

    static PptxgenjsObjectRect _toObjectRect(const RectElement& element);
    static PptxgenjsObjectOval _toObjectOval(const EllipseElement& element);
    static PptxgenjsObjectLine _toObjectLine(const LineElement& element);
    static PptxgenjsObjectTriangle _toObjectTriangle(const PolygonElement& element);
    static PptxgenjsObjectFreeform _toObjectFreeform(const PolylineElement& element);
    static PptxgenjsObjectImage _toObjectImage(const Qdf2Container& container, const ImageElement& element);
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

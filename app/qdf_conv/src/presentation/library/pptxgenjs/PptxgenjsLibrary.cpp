/*
 * Maps parsed QDF2 containers into the presentation model and hands its JSON to the script host.
 * convert builds one PresentationImages table per call. It walks the containers in order, and each
 * container's pages sorted by file name, turning each page into a slide and each child element
 * into an object placed through its transform. It then sends the JSON text with the table's
 * binaries. Images are referenced either as data URIs (no table) or by table name. Backgrounds use
 * a cut stored in the container when there is one and are otherwise cropped to the screen here.
 * Unsupported elements, transform methods and images throw UnsupportedOperationError.
 */
#include "presentation/library/pptxgenjs/PptxgenjsLibrary.h"

#include "common/Log.h"
#include "qdf2/platform/Base64.h"
#include "qdf2/platform/PngCodec.h"

#include <algorithm>

namespace qdf_conv {
namespace {

// Only the prefix is compared, so any image id that begins with this text counts as a background
// candidate.
constexpr std::string_view kBackgroundIdPrefix = "background";

// butt and inherit both become flat; the return after the switch covers values outside the
// enumerators.
LineCapType lineCapType(StrokeLinecap cap)
{
    switch (cap) {
    case StrokeLinecap::round: return LineCapType::round;
    case StrokeLinecap::square: return LineCapType::square;
    case StrokeLinecap::butt:
    case StrokeLinecap::inherit: return LineCapType::flat;
    }
    return LineCapType::flat;
}

// miter and inherit both become miter; the return after the switch covers values outside the
// enumerators.
LineJoinType lineJoinType(StrokeLinejoin join)
{
    switch (join) {
    case StrokeLinejoin::round: return LineJoinType::round;
    case StrokeLinejoin::bevel: return LineJoinType::bevel;
    case StrokeLinejoin::miter:
    case StrokeLinejoin::inherit: return LineJoinType::miter;
    }
    return LineJoinType::miter;
}

// Transparency comes from the stroke opacity multiplied by the element opacity: stroke 0.5 under
// element 0.5 gives the transparency for 0.25. The width is read from the transformer after the
// transform has been applied, not from the stroke attribute.
ShapeLineProps lineProps(const StrokeAttribute& stroke, const Number& opacity, const PptxgenjsTransformer& box)
{
    ShapeLineProps line;
    line.color = stroke.color.toCodeString();
    line.transparency = PptxgenjsNumExtension::toTransparencyFromOpacity(stroke.opacity * opacity);
    line.width = box.strokeWidth;
    line.lineCapType = lineCapType(stroke.linecap);
    line.lineJoinType = lineJoinType(stroke.linejoin);
    return line;
}

// Only position and size are converted to inches; rotate is passed on as the transformer holds it.
PptxgenjsBox inchBox(const PptxgenjsTransformer& box)
{
    return {box.inchX(), box.inchY(), box.inchW(), box.inchH(), box.rotate};
}

// Keeps line boxes at a non-negative width and height whichever way the line runs.
Number absolute(const Number& value) { return value < Number(0) ? -value : value; }

bool isBackground(const ImageElement& image) { return image.id.starts_with(kBackgroundIdPrefix); }

std::string unsupportedImage(const ImageElement& element) { return "Unsupported image data.(" + element.href + ")"; }

} // namespace

// Keys by the address of the bytes, not their content, so one buffer gets one name however often
// it is used, while equal bytes in two buffers get two names. Names count from 1 in order of first
// use: the third distinct buffer becomes "image-3". Callers copy the returned name before the next
// call, because a later push_back may move the vector's strings.
const std::string& PresentationImages::nameOf(const Bytes& bytes)
{
    auto [found, added] = m_indexByBytes.try_emplace(&bytes, m_binaries.size());
    if (added) {
        m_binaries.push_back({"image-" + std::to_string(m_binaries.size() + 1), bytes});
    }
    return m_binaries[found->second].name;
}

// m_owned is a deque so earlier buffers keep their addresses as new ones are added; those
// addresses are the keys in m_indexByBytes.
const std::string& PresentationImages::nameOfOwned(Bytes bytes)
{
    return nameOf(m_owned.emplace_back(std::move(bytes)));
}

PptxgenjsLibrary::PptxgenjsLibrary(std::shared_ptr<PptxgenjsInterface> pptxgenjs) : m_pptxgenjs(std::move(pptxgenjs))
{
}

// The options are stored for options(); the presentation built later does not read them.
void PptxgenjsLibrary::init(const std::optional<PresentationOption>& options)
{
    m_options = options;
    m_pptxgenjs->init();
}

// The table lives only for this call. The binaries it lists point into the containers and into the
// table itself, and both stay alive until the host returns.
std::vector<uint8_t> PptxgenjsLibrary::convert(const std::vector<Qdf2Container>& containers)
{
    PresentationImages images;
    const PptxgenjsPresentation presentation = _toPresentation(containers, &images);
    return m_pptxgenjs->convert(presentation.toJsonText(), images.binaries());
}

PptxgenjsPresentation PptxgenjsLibrary::_toPresentation(const std::vector<Qdf2Container>& containers,
                                                        PresentationImages* images) const
{
    PptxgenjsPresentation presentation;
    // Slides follow container order, then sorted page order within each container; stable_sort
    // keeps pages with equal file names in their original order.
    for (const Qdf2Container& container : containers) {
        std::vector<const Qdf2Page*> pages;
        for (const Qdf2Page& page : container.pages) {
            pages.push_back(&page);
        }
        // By file name as text: page_10.svg comes before page_2.svg.
        std::stable_sort(pages.begin(), pages.end(),
                         [](const Qdf2Page* a, const Qdf2Page* b) { return a->filename < b->filename; });
        for (const Qdf2Page* page : pages) {
            presentation.slides.push_back(_toSlide(container, *page, images));
        }
    }
    // The document properties are always the defaults: no caller sets any.
    presentation.options = PptxgenjsPresentationOption::fromPresentationOption(PresentationOption{});
    return presentation;
}

PptxgenjsSlide PptxgenjsLibrary::_toSlide(const Qdf2Container& container, const Qdf2Page& page,
                                          PresentationImages* images) const
{
    const SvgElement& root = page.svg;
    PptxgenjsSlide slide;
    // Only the first child image with a background id becomes the background, cropped to the
    // screen; later ones fall through and become ordinary image objects, as do all non-image
    // children.
    for (const Element& child : root.children) {
        const ImageElement* image = child.as<ImageElement>();
        if (!slide.background && image && isBackground(*image)) {
            slide.background = _imageReference(container, *image, true, images);
            continue;
        }
        PptxgenjsObject object = _toObject(container, child, images);
        if (!object.isFinite()) {
            // Parsing refuses the matrices that lead here; an object that
            // still has no finite box is left out rather than failing the
            // whole presentation.
            Json data = Json::object();
            data["filename"] = page.filename;
            data["id"] = child.id();
            data["type"] = std::string(jsonText(object.type()));
            Log::warn("Object with a value that is not a finite number left out.", data);
            continue;
        }
        slide.objects.push_back(std::move(object));
    }
    // The slide size is the SVG root's width and height, converted from points to inches.
    slide.width = PptxgenjsNumExtension::ptToInch(root.width.value);
    slide.height = PptxgenjsNumExtension::ptToInch(root.height.value);

    Json data = Json::object();
    data["width"] = slide.width;
    data["height"] = slide.height;
    data["objects"] = std::to_string(slide.objects.size()) + " items";
    data["background"] = slide.background ? "isset" : "none";
    Log::verbose("PptxgenjsLibrary::_toSlide", data);
    return slide;
}

PptxgenjsObject PptxgenjsLibrary::_toObject(const Qdf2Container& container, const Element& element,
                                            PresentationImages* images) const
{
    // Every polygon becomes a triangle object, whatever its point count. A nested svg element
    // leaves the switch and throws, as does any value the switch does not list.
    switch (element.elementType()) {
    case ElementType::ellipse: return _toObjectOval(*element.as<EllipseElement>());
    case ElementType::image: return _toObjectImage(container, *element.as<ImageElement>(), images);
    case ElementType::line: return _toObjectLine(*element.as<LineElement>());
    case ElementType::polygon: return _toObjectTriangle(*element.as<PolygonElement>());
    case ElementType::polyline: return _toObjectFreeform(*element.as<PolylineElement>());
    case ElementType::rect: return _toObjectRect(*element.as<RectElement>());
    case ElementType::svg: break;
    }
    throw UnsupportedOperationError("Unsupported element type.(" + qdf_conv::toString(element.elementType()) + ")");
}

PptxgenjsObjectRect PptxgenjsLibrary::_toObjectRect(const RectElement& element)
{
    // Rotation starts at 0; only the transform list can change the box after this.
    PptxgenjsTransformer box(element.x.value, element.y.value, element.width.value, element.height.value, Number(0),
                             element.stroke.width.value);
    _transfrom(box, element.transform);
    return {inchBox(box), lineProps(element.stroke, element.opacity, box),
            _getShapeLinePropsFromFillAttribute(element.fill, element.opacity)};
}

PptxgenjsObjectOval PptxgenjsLibrary::_toObjectOval(const EllipseElement& element)
{
    // The ellipse's bounding box: cx 50 with rx 20 gives x 30 and width 40.
    const Number two(2);
    PptxgenjsTransformer box(element.cx.value - element.rx.value, element.cy.value - element.ry.value,
                             element.rx.value * two, element.ry.value * two, Number(0), element.stroke.width.value);
    _transfrom(box, element.transform);
    return {inchBox(box), lineProps(element.stroke, element.opacity, box),
            _getShapeLinePropsFromFillAttribute(element.fill, element.opacity)};
}

PptxgenjsObjectLine PptxgenjsLibrary::_toObjectLine(const LineElement& element)
{
    // The box starts at the smaller coordinate with a positive size, and the flips keep the
    // direction. From (10,40) to (30,20): dy is -20, so y starts at 20 with height 20, flipV is
    // true and flipH false.
    const Number dx = element.x2.value - element.x1.value;
    const Number dy = element.y2.value - element.y1.value;
    const bool flipH = dx < Number(0);
    const bool flipV = dy < Number(0);
    PptxgenjsTransformer box(flipH ? element.x2.value : element.x1.value, flipV ? element.y2.value : element.y1.value,
                             absolute(dx), absolute(dy), Number(0), element.stroke.width.value);
    _transfrom(box, element.transform);
    return {inchBox(box), lineProps(element.stroke, element.opacity, box),
            _getShapeLinePropsFromFillAttribute(element.fill, element.opacity), flipH, flipV};
}

PptxgenjsObjectTriangle PptxgenjsLibrary::_toObjectTriangle(const PolygonElement& element)
{
    // The box and the points both come from the transformer and are read only after the transform
    // list has been applied.
    PptxgenjsTransformer box = PptxgenjsTransformer::fromPoints(element.points, element.stroke.width.value);
    _transfrom(box, element.transform);
    return {inchBox(box), box.inchPoints(), lineProps(element.stroke, element.opacity, box),
            _getShapeLinePropsFromFillAttribute(element.fill, element.opacity)};
}

PptxgenjsObjectFreeform PptxgenjsLibrary::_toObjectFreeform(const PolylineElement& element)
{
    PptxgenjsTransformer box = PptxgenjsTransformer::fromPoints(element.points, element.stroke.width.value);
    _transfrom(box, element.transform);
    return {inchBox(box), box.inchPoints(), lineProps(element.stroke, element.opacity, box),
            _getShapeLinePropsFromFillAttribute(element.fill, element.opacity)};
}

PptxgenjsObjectImage PptxgenjsLibrary::_toObjectImage(const Qdf2Container& container, const ImageElement& element,
                                                      PresentationImages* images)
{
    // Images have no stroke, so the stroke width is 0. The reference here is never cropped,
    // because backgrounds are taken in _toSlide.
    PptxgenjsTransformer box(element.x.value, element.y.value, element.width.value, element.height.value, Number(0),
                             Number(0));
    _transfrom(box, element.transform);
    return {inchBox(box), _imageReference(container, element, false, images),
            PptxgenjsNumExtension::toTransparencyFromOpacity(element.opacity)};
}

// Without a table the result is a data URI. With one, the image must exist in the container. An
// uncropped image names the container's bytes. A background names its stored cut's PNG, or the
// original bytes when the cut has none; failing a stored cut, it names a fresh crop encoded as
// PNG, which the table keeps.
std::string PptxgenjsLibrary::_imageReference(const Qdf2Container& container, const ImageElement& element,
                                              bool isCrop, PresentationImages* images)
{
    if (!images) {
        return _getImageBase64String(container, element, isCrop);
    }
    const Qdf2Image* image = container.findImage(element.href);
    if (!image) {
        throw UnsupportedOperationError(unsupportedImage(element));
    }
    if (!isCrop) {
        return images->nameOf(image->data);
    }
    if (const Qdf2BackgroundCut* cut = _findBackgroundCut(container, element)) {
        return images->nameOf(cut->png ? *cut->png : image->data);
    }
    // A background not cut ahead (a container that did not come through the
    // converter) is cut now.
    return images->nameOfOwned(
        encodePng(Qdf2Utils::cropToScreen(element, *image, container.screenHeight, container.screenWidth)));
}

// The data-URI path. With a stored cut, the URI carries the cut's PNG when present and the
// original bytes otherwise. Without one, Qdf2Utils builds the string, and an empty result throws.
std::string PptxgenjsLibrary::_getImageBase64String(const Qdf2Container& container, const ImageElement& element,
                                                    bool isCrop)
{
    if (isCrop) {
        if (const Qdf2BackgroundCut* cut = _findBackgroundCut(container, element)) {
            const Qdf2Image* image = container.findImage(element.href);
            if (!image) {
                throw UnsupportedOperationError(unsupportedImage(element));
            }
            return "data:" + image->mimeType + ";base64," + base64Encode(cut->png ? *cut->png : image->data);
        }
    }
    std::optional<std::string> data = Qdf2Utils::getImageBase64String(element, container.images, isCrop,
                                                                       container.screenHeight, container.screenWidth);
    if (!data) {
        throw UnsupportedOperationError(unsupportedImage(element));
    }
    return std::move(*data);
}

const Qdf2BackgroundCut* PptxgenjsLibrary::_findBackgroundCut(const Qdf2Container& container,
                                                              const ImageElement& element)
{
    // First a quick check by href. Only when some cut exists for the image is the screen crop
    // computed and the cut looked up by href and the crop's left and top.
    const bool anyForImage = std::any_of(container.backgroundCuts.begin(), container.backgroundCuts.end(),
                                         [&](const Qdf2BackgroundCut& cut) { return cut.href == element.href; });
    if (!anyForImage) {
        return nullptr;
    }
    const ScreenCrop crop = Qdf2Utils::screenCrop(element, container.screenHeight, container.screenWidth);
    return container.findBackgroundCut(element.href, crop.left, crop.top);
}

std::optional<ShapeFillProps> PptxgenjsLibrary::_getShapeLinePropsFromFillAttribute(const FillAttribute& fill,
                                                                                    const Number& opacity)
{
    // A fill of none gives no fill, written as JSON null. Otherwise the fill is solid, and its
    // transparency folds in the element opacity the same way the line's does.
    if (fill.noneFlg) {
        return std::nullopt;
    }
    return ShapeFillProps{fill.color.toCodeString(),
                          PptxgenjsNumExtension::toTransparencyFromOpacity(fill.opacity * opacity), "solid"};
}

PptxgenjsTransformer& PptxgenjsLibrary::_transfrom(PptxgenjsTransformer& transformer, const TransformAttribute& transform)
{
    // Steps are applied in list order. The first non-matrix step throws after the earlier steps
    // have already changed the transformer.
    for (const Transform& step : transform.transforms) {
        if (step.method != TransformMethod::matrix) {
            throw UnsupportedOperationError("Unsupported transfrom method.(" + qdf_conv::toString(step.method) + ")");
        }
        transformer.calculateTransfromMatrix(step);
    }
    return transformer;
}

} // namespace qdf_conv

/*
 * Chooses, once per object from Info.plist, how a rectangle of one pixel buffer is scaled into a
 * rectangle of another, and routes every resize through ScaleRects. Each call describes both
 * rectangles with Describe and lets a valid encode type replace the caller's method. It then hands
 * them to the resize-library path, the Accelerate-named path or the Core Graphics-named path. The
 * last two, and the library path when its binding failed, run on the portable bilinear scaler. The
 * Changed variants carry a change rectangle along the same route, so only the destination pixels
 * it reaches are written.
 */
#include "Engine/Mac/CommonMac/CGeometoryMac.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "Engine/common/CLogManager.h"
#include "Engine/common/PixelScaler.h"
#include "Platform/Bundle/Bundle.h"

namespace {

using lumora::platform::PlistValue;

// The sizes came from int rectangle edges, so the casts back to int lose nothing.
PixelScalerSide ScalerSide(const ScalePixParam& side)
{
    return {side.data, static_cast<int>(side.size.width), static_cast<int>(side.size.height), side.rowBytes};
}

} // namespace

CGeometoryMac::CGeometoryMac() { Initialize(); }

CGeometoryMac::CGeometoryMac(const std::string& bundleContentsFolder) : m_bundleContentsFolder(bundleContentsFolder)
{
    Initialize();
}

CGeometoryMac::~CGeometoryMac() { Uninitialize(); }

int CGeometoryMac::Initialize()
{
    // Both keys are read again on each Initialize, but the binding below is made only while m_pIPP
    // is empty.
    m_nResizingMethod = GetUseResizingMethod();
    m_nIPPEncodeType = GetIPPEncodeType();
    if (!m_pIPP) {
        m_pIPP = std::make_unique<CIPPMac>();
        // An empty folder binds from the bundle this code was loaded from; otherwise the given
        // Contents folder is used.
        if (m_bundleContentsFolder.empty())
            m_pIPP->Initialize();
        else
            m_pIPP->Initialize(m_bundleContentsFolder);
        // Said once, here: every scaling by the library then runs on the
        // portable scaler instead, so the pictures stay right.
        if (!m_pIPP->IsBound() && m_nResizingMethod <= kMethodResizeLibrary && g_pPrjControllerLog)
            g_pPrjControllerLog->outA("%s. %d. Error!! The resize library is not bound, the portable scaler scales "
                                      "instead: %s",
                                      "CGeometoryMac::Initialize", __LINE__, m_pIPP->BindingError().c_str());
    }
    return 0;
}

int CGeometoryMac::Uninitialize()
{
    // A second call finds no binding and just returns 0.
    if (m_pIPP) {
        m_pIPP->UnInitialize();
        m_pIPP.reset();
    }
    return 0;
}

int CGeometoryMac::ReadIntegerKey(const char* key) const
{
    std::optional<PlistValue> value;
    // Without a folder the loaded bundle's Info.plist is asked; with one, the file is read and
    // only an entry of a top-level dictionary counts.
    if (m_bundleContentsFolder.empty()) {
        value = lumora::platform::InfoPlistValue(key);
    } else {
        auto plist = lumora::platform::ReadPlistFile(m_bundleContentsFolder + "/Info.plist");
        if (plist && plist->type == PlistValue::Type::Dictionary) {
            auto found = plist->dictionary.find(key);
            if (found != plist->dictionary.end())
                value = found->second;
        }
    }
    if (!value)
        return kNotSet;
    long long number = 0;
    // Strings are parsed too: "12px" reads as 12 and "px" as 0, so a non-numeric string selects
    // method 0 rather than kNotSet.
    if (value->type == PlistValue::Type::Integer)
        number = value->integer;
    else if (value->type == PlistValue::Type::String)
        number = std::strtoll(value->text.c_str(), nullptr, 10); // a leading integer; other text reads as 0
    else
        return kNotSet;
    // Out-of-range numbers saturate instead of wrapping: 5000000000 becomes INT_MAX, which selects
    // no method.
    return static_cast<int>(std::clamp<long long>(number, INT_MIN, INT_MAX));
}

int CGeometoryMac::GetUseResizingMethod() const
{
    // Negative values select the resize library; values above 2 select no
    // method, so every Resize then answers -1.
    return ReadIntegerKey(kResizingSelectKey);
}

int CGeometoryMac::GetIPPEncodeType() const
{
    const int type = ReadIntegerKey(kEncodeTypeKey);
    // Only these five values override the caller's method in ScaleRects; 0, 3 or a missing key
    // leave it alone.
    switch (type) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 16:
        return type;
    default:
        return kNotSet;
    }
}

ScalePixParam CGeometoryMac::Describe(void* buffer, int rowBytes, const tagRECT& rect, int bytesPerPixel)
{
    // Example: rect {10, 20, 110, 70}, rowBytes 4096 and 4 bytes per pixel give data = buffer +
    // 20*4096 + 10*4 = buffer + 81960 and a size of 100 by 50.
    ScalePixParam side{};
    side.bytesPerPixel = bytesPerPixel;
    const double width = static_cast<double>(rect.right - rect.left);
    const double height = static_cast<double>(rect.bottom - rect.top);
    side.size = {width, height};
    // The offsets are widened to ptrdiff_t before multiplying, so a tall buffer's row offset does
    // not overflow int.
    side.data = buffer ? static_cast<unsigned char*>(buffer) + rect.top * static_cast<ptrdiff_t>(rowBytes) +
                             rect.left * static_cast<ptrdiff_t>(bytesPerPixel)
                       : nullptr;
    side.rowBytes = rowBytes;
    side.clipRect = {0, 0, 0, 0};
    side.rect = {static_cast<double>(rect.left), static_cast<double>(rect.top), width, height};
    return side;
}

int CGeometoryMac::Resize(void* source, tagSIZE, int sourceRowBytes, tagRECT sourceRect, void** destination,
                          tagSIZE, int destinationRowBytes, tagRECT destinationRect, int method, int depth)
{
    // Only the destination pointer is dereferenced here; a null source is left to the chosen path.
    if (!destination)
        return -1;
    return ScaleRects(source, sourceRowBytes, sourceRect, *destination, destinationRowBytes, destinationRect, method,
                      depth, nullptr);
}

int CGeometoryMac::ScaleRects(void* source, int sourceRowBytes, tagRECT sourceRect, void* destination,
                              int destinationRowBytes, tagRECT destinationRect, int method, int depth,
                              const tagRECT* changed)
{
    int result = -1;
    // A depth of 32 gives 4 bytes, 16 gives 2 and 24 gives 3. A depth of 8 gives 1, which the
    // library path refuses with -2.
    const int bytesPerPixel = depth / 8;
    const ScalePixParam destinationSide = Describe(destination, destinationRowBytes, destinationRect, bytesPerPixel);
    const ScalePixParam sourceSide = Describe(source, sourceRowBytes, sourceRect, bytesPerPixel);
    // A valid encode type from Info.plist replaces the caller's method on every call.
    if (m_nIPPEncodeType >= 0)
        method = m_nIPPEncodeType;
    // kNotSet (-1) and every other negative value take the library branch; a value above 2 matches
    // nothing, so result stays -1.
    if (m_nResizingMethod <= kMethodResizeLibrary)
        result = Resize_IPP80(destinationSide, sourceSide, method, changed);
    else if (m_nResizingMethod == kMethodAccelerate)
        result = Resize_Accelerate(destinationSide, sourceSide, changed);
    else if (m_nResizingMethod == kMethodCoreGraphics)
        result = Resize_CG(destinationSide, sourceSide, 3, changed);
    return result;
}

int CGeometoryMac::ResizeWithDIB(CDIB* source, tagRECT sourceRect, CDIB* destination, tagRECT destinationRect,
                                 int method, int depth)
{
    if (!source || !destination)
        return -1;
    // Resize wants the address of a destination pointer, so the picture's buffer pointer is held
    // in a local.
    void* destinationBuffer = destination->GetPtr();
    const tagSIZE sourceSize{source->GetWidth(), source->GetHeight()};
    const tagSIZE destinationSize{destination->GetWidth(), destination->GetHeight()};
    return Resize(source->GetPtr(), sourceSize, source->GetRowBytes(), sourceRect, &destinationBuffer,
                  destinationSize, destination->GetRowBytes(), destinationRect, method, depth);
}

int CGeometoryMac::ResizeChangedWithDIB(CDIB* source, tagRECT sourceRect, CDIB* destination, tagRECT destinationRect,
                                        tagRECT changed, int method, int depth)
{
    if (!source || !destination)
        return -1;
    // The change arrives in source-picture pixels and is moved into the source rectangle's frame:
    // sourceRect left 100, top 50 and changed {120, 60, 140, 80} give {20, 10, 40, 30}.
    const tagRECT inSourceRect{changed.left - sourceRect.left, changed.top - sourceRect.top,
                               changed.right - sourceRect.left, changed.bottom - sourceRect.top};
    return ScaleRects(source->GetPtr(), source->GetRowBytes(), sourceRect, destination->GetPtr(),
                      destination->GetRowBytes(), destinationRect, method, depth, &inSourceRect);
}

namespace {

// The change clipped to the source side's rectangle: every edge then fits
// an int.
PixelScalerChange ClippedChange(const tagRECT& changed, const ScalePixParam& source)
{
    // Clamping is done in 64 bits. With a width of 100, a left of -5 becomes 0 and a right of 150
    // becomes 100; a change that was inverted stays inverted.
    const int64_t width = static_cast<int64_t>(source.size.width), height = static_cast<int64_t>(source.size.height);
    auto clip = [](int64_t value, int64_t limit) { return static_cast<int>(std::clamp<int64_t>(value, 0, limit)); };
    return {clip(changed.left, width), clip(changed.top, height), clip(changed.right, width),
            clip(changed.bottom, height)};
}

// The portable scaler, over everything or over what a change reaches.
bool ScalePortably(const PixelScalerSide& to, const PixelScalerSide& from, int bytesPerPixel, const tagRECT* changed,
                   const ScalePixParam& source)
{
    // With no change, the whole destination rectangle is scaled.
    if (!changed)
        return ScaleBilinear(to, from, bytesPerPixel);
    return ScaleBilinearChanged(to, from, bytesPerPixel, ClippedChange(*changed, source));
}

} // namespace

int CGeometoryMac::Resize_IPP80(const ScalePixParam& destination, const ScalePixParam& source, int method,
                                const tagRECT* changed)
{
    // Without a binding object, as before Initialize or after Uninitialize, nothing is scaled.
    if (!m_pIPP)
        return -1;
    if (destination.bytesPerPixel == 1 || source.bytesPerPixel == 1)
        return -2;
    // Without the library the picture is still scaled (bilinear, whatever
    // the method): a frame that kept its old pixels would go out black.
    if (!m_pIPP->IsBound())
        return Resize_Portable(destination, source, changed);
    const int sourceWidth = static_cast<int>(source.size.width);
    const int sourceHeight = static_cast<int>(source.size.height);
    const int destinationWidth = static_cast<int>(destination.size.width);
    const int destinationHeight = static_cast<int>(destination.size.height);
    // Makes one attempt with a given method. With a change, only its clipped part is passed, as an
    // offset and a size that max keeps from going negative.
    auto scale = [&](int withMethod) {
        if (changed) {
            const PixelScalerChange part = ClippedChange(*changed, source);
            return m_pIPP->ResizeChangedForIPP80(source.data, sourceWidth, sourceHeight, source.rowBytes, part.left,
                                                 part.top, std::max(part.right - part.left, 0),
                                                 std::max(part.bottom - part.top, 0), destination.data,
                                                 destination.rowBytes, destinationWidth, destinationHeight,
                                                 withMethod);
        }
        // Without a change, the whole source rectangle is passed from offset 0, 0, with both
        // depths given in bits.
        return m_pIPP->ResizeForIPP80(source.data, source.bytesPerPixel * 8, sourceWidth, sourceHeight,
                                      source.rowBytes, 0, 0, sourceWidth, sourceHeight, destination.data,
                                      destination.bytesPerPixel * 8, destination.rowBytes, destinationWidth,
                                      destinationHeight, withMethod);
    };
    int result = scale(method);
    // Only a failed super-sampling gets a second, linear attempt, and that attempt's result is
    // what the caller sees.
    if (result != 0 && method == kSuperSampling)
        result = scale(kLinear);
    return result;
}

int CGeometoryMac::Resize_Portable(const ScalePixParam& destination, const ScalePixParam& source,
                                   const tagRECT* changed)
{
    // Mixed depths are refused before the scaler is called.
    if (destination.bytesPerPixel != source.bytesPerPixel)
        return -1;
    return ScalePortably(ScalerSide(destination), ScalerSide(source), destination.bytesPerPixel, changed, source)
               ? 0
               : -1;
}

int CGeometoryMac::Resize_Accelerate(const ScalePixParam& destination, const ScalePixParam& source,
                                     const tagRECT* changed)
{
    // The 8-8-8-8 scaler reads four bytes per pixel whatever the depth.
    if (destination.bytesPerPixel != 4 || source.bytesPerPixel != 4)
        return -1;
    return ScalePortably(ScalerSide(destination), ScalerSide(source), 4, changed, source) ? 0 : -1;
}

int CGeometoryMac::Resize_CG(const ScalePixParam& destination, const ScalePixParam& source, int colourComponents,
                             const tagRECT* changed)
{
    if (colourComponents != 3 && colourComponents != 4)
        return -1;
    // Both sides are read at the destination's depth.
    const int bytesPerPixel = destination.bytesPerPixel;
    const PixelScalerSide to = ScalerSide(destination);
    const PixelScalerSide from = ScalerSide(source);
    // A side is usable when it has a buffer, at least one pixel each way, and rows long enough for
    // its width: 100 pixels at 4 bytes need rowBytes of at least 400.
    auto usable = [bytesPerPixel](const PixelScalerSide& side) {
        return side.data && side.width >= 1 && side.height >= 1 &&
               side.rowBytes >= static_cast<ptrdiff_t>(side.width) * bytesPerPixel;
    };
    // Only 4-byte and 2-byte depths are scaled; any other depth counts as an unusable destination
    // and gives -2.
    if ((bytesPerPixel != 4 && bytesPerPixel != 2) || !usable(to))
        return -2;
    if (!usable(from))
        return -3;
    // A scaler failure is reported as -3, the same code as an unusable source.
    return ScalePortably(to, from, bytesPerPixel, changed, source) ? 0 : -3;
}

// Send rectangles of a frame and the encoding of each rectangle.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac/CPictureEncoderMac.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CPImageColorChecker.h"
#include "Engine/common/CPObjects/CPRect.h"
#include "Engine/common/CPObjects/CPRectAdjuster.h"
#include "Engine/common/CPictureData.h"

namespace {

// Same scaling as ScaleCoordinate, widened from int to 64 bits; a zero denominator gives 0.
int Scale(int value, int numerator, int denominator)
{
    return denominator == 0 ? 0 : static_cast<int>(static_cast<int64_t>(value) * numerator / denominator);
}

// Adds every piece the adjuster makes from rect to results, after those already there.
void AppendAdjusted(const CPRectAdjuster& adjuster, CPObjectList<CPRect>& results, const CPRect& rect)
{
    const CPObjectList<CPRect> adjusted = adjuster.getAdjustedRectList(rect);
    results.items.insert(results.items.end(), adjusted.items.begin(), adjusted.items.end());
}

} // namespace

// Builds the send rectangles from the update rectangles. They are moved into resize coordinates,
// merged through a coarse matrix, and widened by the JPEG margin. Then they become either
// full-width scanline bands (rect type 1, no head padding) or aligned pieces (rect type 0, head
// and tail padding). Returns the number of send rectangles.
int CPictureData::CreateResizeRect()
{
    m_SendRectList.Clear();
    CRectList transformed, merged, expanded;
    TransformRectList(&transformed, &m_UpdateRectList);
    OptimizeRectList(&merged, &transformed);
    ExpandRectList(&expanded, &merged);
    if (isSupportScanlined() && isRequiredScanlined(&expanded)) {
        ScanlinizeRectList(&m_SendRectList, &expanded, m_nResizeWidth, m_nResizeHeight);
        m_nRectType = 1;
        ApplyEncoderPadding(0, m_nTailPadding);
    } else {
        AlignRectList(&m_SendRectList, &expanded);
        m_nRectType = 0;
        ApplyEncoderPadding(m_nHeadPadding, m_nTailPadding);
    }
    return m_SendRectList.Size();
}

int CPictureData::TransformRectList(CRectList* out, CRectList* in)
{
    // A null input adds nothing and returns the output's current size.
    if (!out || !in)
        return out ? out->Size() : 0;
    for (const tagRECT* rect : in->GetList()) {
        int x = rect->left, y = rect->top;
        int width = rect->right - rect->left, height = rect->bottom - rect->top;
        // Trims to the unit grid first, then scales from trimmed to resize coordinates with the
        // width ratio on both axes. With unit 8, x 13 and width 10 become x 8 and width 16, and at
        // 960/1920 these become x 4 and width 8.
        if (m_nTrimUnit != 1)
            TrimRect(&x, &y, &width, &height, m_nTrimUnit);
        x = Scale(x, m_nResizeWidth, m_nTrimmedWidth);
        y = Scale(y, m_nResizeWidth, m_nTrimmedWidth);
        width = Scale(width, m_nResizeWidth, m_nTrimmedWidth);
        height = Scale(height, m_nResizeWidth, m_nTrimmedWidth);
        out->Add(x, y, x + width, y + height);
    }
    return out->Size();
}

// Grows the rectangle outward to the unit grid: the left and top edges move down to a multiple of
// unit, and the right and bottom edges move up. Null pointers or a unit under 1 leave it as it
// was.
void CPictureData::TrimRect(int* x, int* y, int* width, int* height, int unit)
{
    if (!x || !y || !width || !height || unit < 1)
        return;
    int right = *x + *width;
    int bottom = *y + *height;
    *x = *x / unit * unit;
    *y = *y / unit * unit;
    if (right % unit != 0)
        right = (right / unit + 1) * unit;
    if (bottom % unit != 0)
        bottom = (bottom / unit + 1) * unit;
    *width = right - *x;
    *height = bottom - *y;
}

int CPictureData::OptimizeRectList(CRectList* out, CRectList* in)
{
    if (!out || !in)
        return out ? out->Size() : 0;
    CRectMatrix scratch;
    // If the scratch matrix cannot be made, no rectangles are added for this frame.
    if (scratch.CreateMatrix(m_nResizeWidth, m_nResizeHeight, kOptimizeCellSize, kOptimizeCellSize) != 0)
        return out->Size();
    for (const tagRECT* rect : in->GetList())
        scratch.AddMarkRect(*rect);
    std::vector<tagRECT> merged(kMaxMergedRects);
    const int count = scratch.GetMarkedRectList(merged.data(), kMaxMergedRects, true);
    for (int i = 0; i < count; ++i)
        out->Add(&merged[static_cast<size_t>(i)]);
    scratch.ReleaseMatrix();
    return out->Size();
}

int CPictureData::ExpandRectList(CRectList* out, CRectList* in)
{
    if (!out || !in)
        return out ? out->Size() : 0;
    // The margin applies only when some capability maps to JPEG; it widens every side and is
    // clipped to the resize picture.
    const int margin = IsNeededJPEGEncoding() ? kJpegMargin : 0;
    const tagRECT bounds{0, 0, m_nResizeWidth, m_nResizeHeight};
    for (const tagRECT* rect : in->GetList()) {
        tagRECT widened{};
        ExpandRect(widened, *rect, bounds, margin, margin);
        out->Add(&widened);
    }
    return out->Size();
}

void CPictureData::ExpandRect(tagRECT& out, const tagRECT& rect, const tagRECT& bounds, int marginX, int marginY)
{
    int left = 0, top = 0, right = 0, bottom = 0;
    ExpandRange(rect.left, rect.right, bounds.left, bounds.right, &left, &right, marginX);
    ExpandRange(rect.top, rect.bottom, bounds.top, bounds.bottom, &top, &bottom, marginY);
    out = tagRECT{left, top, right, bottom};
}

// Widens [start, end) by margin on both sides and clips it to the bounds. For example, 10..50 with
// margin 16 inside 0..960 gives 0..66. Either output pointer may be null.
void CPictureData::ExpandRange(int start, int end, int boundStart, int boundEnd, int* newStart, int* newEnd,
                               int margin)
{
    if (newStart)
        *newStart = std::max(start - margin, boundStart);
    if (newEnd)
        *newEnd = std::min(end + margin, boundEnd);
}

int CPictureData::AlignRectList(CRectList* out, CRectList* in)
{
    if (!out || !in)
        return out ? out->Size() : 0;
    // The adjuster splits or aligns each rectangle by alignment, unit and minimum and maximum
    // sizes, inside the resize picture. m_nResizeUpdateArea sums the areas before adjustment, as
    // int.
    const CPRectAdjuster adjuster(m_nAlignX, m_nAlignY, m_nUnitWidth, m_nUnitHeight, m_nMinWidth, m_nMinHeight,
                                  m_nMaxWidth, m_nMaxHeight, 0, 0, m_nResizeWidth, m_nResizeHeight, "adjuster");
    CPObjectList<CPRect> results("results");
    m_nResizeUpdateArea = 0;
    for (const tagRECT* rect : in->GetList()) {
        const int width = rect->right - rect->left, height = rect->bottom - rect->top;
        AppendAdjusted(adjuster, results, CPRect(rect->left, rect->top, width, height));
        m_nResizeUpdateArea += width * height;
    }
    for (const CPRect& rect : results.items)
        out->Add(rect.getLeft(), rect.getTop(), rect.getLeft() + rect.getWidth(), rect.getTop() + rect.getHeight());
    return out->Size();
}

bool CPictureData::isRequiredScanlined(CRectList* list) const
{
    if (!list)
        return false;
    for (const tagRECT* rect : list->GetList()) {
        const int width = rect->right - rect->left, height = rect->bottom - rect->top;
        if (width <= m_nMaxWidth && height <= m_nMaxHeight)
            continue;
        // A rectangle over the maximum size forces scanlines unless its variant excuses it.
        // Variant 0 excuses width up to 896 with height over 256, and variant 1 excuses width up
        // to 1344. For example, with variant 0 and a 640×480 maximum, 800×600 is excused but
        // 1000×300 is not.
        const bool excused = (m_nScanlineVariant == 0 && width <= 896 && height > 256) ||
                             (m_nScanlineVariant == 1 && width <= 1344);
        if (!excused)
            return true;
    }
    return false;
}

int CPictureData::ScanlinizeRectList(CRectList* out, CRectList* in, int width, int height)
{
    if (!out || !in || height <= 0)
        return out ? out->Size() : 0;
    // Marks every row covered by any rectangle, clipped to 0..height. Overlapping rectangles on
    // rows 10–20 and 15–30 give one run, 10 to 30.
    std::vector<unsigned char> rows(static_cast<size_t>(height), 0);
    for (const tagRECT* rect : in->GetList()) {
        const int first = static_cast<int>(std::max<int64_t>(rect->top, 0));
        const int end = static_cast<int>(std::min<int64_t>(rect->bottom, height));
        for (int row = first; row < end; ++row)
            rows[static_cast<size_t>(row)] = 1;
    }
    const CPRectAdjuster adjuster(0, 2, 0, 2, m_nResizeWidth, 2, m_nResizeWidth, GetScanlineMaxHeight(), 0, 0,
                                  m_nResizeWidth, m_nResizeHeight, "y-adjuster");
    CPObjectList<CPRect> results("y-results");
    int runStart = -1;
    // Running one row past the end closes a run that reaches the bottom. Each run becomes a
    // full-width band, split by an adjuster that keeps Y and height even and caps the height at
    // GetScanlineMaxHeight.
    for (int row = 0; row <= height; ++row) {
        const bool set = row < height && rows[static_cast<size_t>(row)] != 0;
        if (set && runStart < 0)
            runStart = row;
        if (!set && runStart >= 0) {
            AppendAdjusted(adjuster, results, CPRect(0, runStart, width, row - runStart));
            runStart = -1;
        }
    }
    for (const CPRect& rect : results.items)
        out->Add(rect.getLeft(), rect.getTop(), rect.getLeft() + rect.getWidth(), rect.getTop() + rect.getHeight());
    return out->Size();
}

// Bands are capped at 8 rows when the resize width is over 1280, at 16 when it equals 1280, and at
// 20 otherwise.
int CPictureData::GetScanlineMaxHeight() const
{
    if (m_nResizeWidth > 1280)
        return 8;
    if (m_nResizeWidth == 1280)
        return 16;
    return 20;
}

int CPictureData::DecideEncodeType(const tagRECT& rect) const
{
    // The LZO compressor writes nothing, so an LZO rectangle would reach the
    // projector empty: it always takes the fall-back of a condition without
    // LZO, also as the fixed type (a resend in an LZO flat encoding).
    const int lzoFallBack = m_bSupportZLIB ? kEncodeZLIB : kEncodeJPEG;
    // A fixed type is returned as it is, except LZO, which takes the fall-back.
    if (m_nEncodeType != kEncodePerRect)
        return m_nEncodeType == kEncodeLZO ? lzoFallBack : m_nEncodeType;
    const int width = rect.right - rect.left, height = rect.bottom - rect.top;
    int type;
    // Rectangles of up to 8×8 use the raw code. A rectangle with either side at least kMinRectSize
    // takes the picture or flat code, depending on the smoothness check. Anything else takes the
    // flat code. Unsupported results then fall to JPEG; for example, a 4×4 rectangle whose raw
    // code maps to RAW16 becomes JPEG when RAW16 is not supported.
    if (width <= 8 && height <= 8)
        type = ConvertCapEncodeType(m_wRawEncoding);
    else if (width >= kMinRectSize || height >= kMinRectSize)
        type = ConvertCapEncodeType(CheckSmoothImage(rect) ? m_wPicEncoding : m_wFlatEncoding);
    else
        type = ConvertCapEncodeType(m_wFlatEncoding);
    if (type == kEncodeLZO)
        type = lzoFallBack;
    if (type == kEncodeZLIB && !m_bSupportZLIB)
        type = kEncodeJPEG;
    if (type == kEncodeZVQ && !m_bSupportZVQ)
        type = kEncodeJPEG;
    if (type == kEncodeRAW32 && !m_bSupportRAW32)
        type = kEncodeJPEG;
    if (type == kEncodeRAW16 && !m_bSupportRAW16)
        type = kEncodeJPEG;
    if (type == kEncodeRAWEX && !m_bSupportRAWEX)
        type = kEncodeJPEG;
    return type;
}

int CPictureData::ConvertCapEncodeType(int code)
{
    // Maps a capability code to an encode type; any code not listed maps to JPEG.
    switch (code) {
    case 0:
        return kEncodeRAW32;
    case 256:
        return kEncodeRAW16;
    case 512:
    case 1799:
    case 3335:
        return kEncodeRAWEX;
    case 6:
        return kEncodeZLIB;
    case 2823:
        return kEncodeZVQ;
    case 3079:
    case 3591:
        return kEncodeLZO;
    default:
        return kEncodeJPEG;
    }
}

bool CPictureData::CheckSmoothImage(const tagRECT& rect) const
{
    // A threshold of 100 never calls a rectangle smooth and 0 always does. Otherwise the rectangle
    // is moved back into source coordinates with the width ratio and checked there. Without source
    // pixels the answer is false, which selects the flat code.
    if (m_nSmoothThreshold == 100)
        return false;
    if (m_nSmoothThreshold == 0)
        return true;
    if (!m_pSourceDIB || !m_pSourceDIB->GetPtr() || m_nResizeWidth == 0)
        return false;
    const int left = Scale(rect.left, m_nTrimmedWidth, m_nResizeWidth);
    const int top = Scale(rect.top, m_nTrimmedWidth, m_nResizeWidth);
    const int right = Scale(rect.right, m_nTrimmedWidth, m_nResizeWidth);
    const int bottom = Scale(rect.bottom, m_nTrimmedWidth, m_nResizeWidth);
    const CPImageColorChecker checker;
    return checker.isNaturalImage(m_nSmoothThreshold, m_pSourceDIB->GetPtr(), m_pSourceDIB->GetBpp() / 8,
                                  m_pSourceDIB->GetRowBytes(), left, top, right, bottom, 4);
}

bool CPictureData::IsNeededJPEGEncoding() const
{
    // Needs JPEG support and at least one of the raw, picture or flat codes mapping to JPEG.
    if (!m_bSupportJPEG && !m_bSupportJpegEX)
        return false;
    return ConvertCapEncodeType(m_wRawEncoding) == kEncodeJPEG || ConvertCapEncodeType(m_wPicEncoding) == kEncodeJPEG ||
           ConvertCapEncodeType(m_wFlatEncoding) == kEncodeJPEG;
}

// Packs the rectangle's rows back to back, with a stride of width × bytes per pixel. Returns 1 on
// success and 0 when it refuses. A step over 1 copies every step-th row, and the size allows
// height / step + 1 rows: 100 rows at step 3 copy rows 0, 3 … 99, which is 34 rows. A non-null
// buffer is written as given; otherwise the shared m_pLinearBuffer is allocated on first use and
// handed back through buffer.
int CPictureData::GetLinearMemory(const tagRECT* rect, CDIB* picture, unsigned char** buffer, unsigned long* size,
                                  int step)
{
    if (!rect || !picture || !picture->GetPtr())
        return 0;
    if (step < 1)
        step = 1;
    const int bytesPerPixel = picture->GetBpp() / 8;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    // A rectangle outside the picture or larger than the packed buffer is
    // refused rather than read or written past either end.
    if (rect->left < 0 || rect->top < 0 || width <= 0 || height <= 0 || rect->right > picture->GetWidth() ||
        rect->bottom > picture->GetHeight() || bytesPerPixel <= 0)
        return 0;
    const int64_t rows = step == 1 ? height : height / step + 1;
    const int64_t bytes = static_cast<int64_t>(width) * rows * bytesPerPixel;
    const int64_t room = static_cast<int64_t>(m_nMaxWidth) * m_nMaxHeight * kBufferBytesPerPixel;
    if (bytes > room)
        return 0;
    if (size)
        *size = static_cast<unsigned long>(bytes);
    unsigned char* target = buffer ? *buffer : nullptr;
    if (!target) {
        if (!m_pLinearBuffer)
            m_pLinearBuffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(room > 0 ? room : 1), 1));
        target = m_pLinearBuffer;
        if (buffer)
            *buffer = target;
    }
    if (!target)
        return 0;
    const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
    for (int row = rect->top; row < rect->bottom; row += step) {
        const unsigned char* from = picture->GetPtr() + static_cast<size_t>(row) * static_cast<size_t>(picture->GetRowBytes()) +
                                    static_cast<size_t>(rect->left) * static_cast<size_t>(bytesPerPixel);
        std::memcpy(target, from, rowBytes);
        target += rowBytes;
    }
    return 1;
}

// Draws a one-pixel frame into the packed copy, using its stride of width × bytes per pixel. Only
// 2- and 4-byte pixels get a colour; other sizes stay zero.
void CPictureData::DrawRectEdge(const tagRECT* rect, CDIB* picture, unsigned char** buffer, int encodeType) const
{
    if (!rect || !picture || !buffer || !*buffer)
        return;
    const int bytesPerPixel = picture->GetBpp() / 8;
    const int width = rect->right - rect->left, height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0)
        return;
    unsigned char colour[4] = {0, 0, 0, 0};
    DeciceEdgeColor(colour, encodeType, bytesPerPixel);
    unsigned char* pixels = *buffer;
    for (int row = 0; row < height; ++row) {
        unsigned char* line = pixels + static_cast<size_t>(row) * static_cast<size_t>(width) * bytesPerPixel;
        if (row == 0 || row == height - 1) {
            for (int column = 0; column < width; ++column)
                SetEdgeColor(line + static_cast<size_t>(column) * bytesPerPixel, colour, bytesPerPixel);
        } else {
            SetEdgeColor(line, colour, bytesPerPixel);
            SetEdgeColor(line + static_cast<size_t>(width - 1) * bytesPerPixel, colour, bytesPerPixel);
        }
    }
}

// Four-byte pixels get blue, green, red and a zero fourth byte. Two-byte pixels are packed 5-6-5,
// low byte first: red 255 with green 165 gives 0x20 and then 0xFD. An unknown type stays black.
void CPictureData::DeciceEdgeColor(unsigned char* colour, int encodeType, int bytesPerPixel) const
{
    if (!colour)
        return;
    int red = 0, green = 0, blue = 0;
    switch (encodeType) {
    case kEncodeJPEG:
        red = 255;
        green = m_bSamplingRateState ? 165 : 0;
        break;
    case kEncodeRAW32:
        red = 255, green = 128;
        break;
    case kEncodeRAW16:
        red = 255, green = 192;
        break;
    case kEncodeRAWEX:
        red = 255, green = 255;
        break;
    case kEncodeZLIB:
        blue = 255;
        break;
    case kEncodeLZO:
        green = 255, blue = 255;
        break;
    case kEncodeZVQ:
        green = 255;
        break;
    default:
        break;
    }
    if (bytesPerPixel == 4) {
        colour[0] = static_cast<unsigned char>(blue);
        colour[1] = static_cast<unsigned char>(green);
        colour[2] = static_cast<unsigned char>(red);
        colour[3] = 0;
    } else if (bytesPerPixel == 2) {
        colour[0] = static_cast<unsigned char>(((green * 8) & 0xE0) | (blue / 8));
        colour[1] = static_cast<unsigned char>((red & 0xF8) | (green / 32));
    }
}

// Copies 1 to 4 bytes; other sizes and null pointers write nothing.
void CPictureData::SetEdgeColor(unsigned char* pixel, const unsigned char* colour, int bytesPerPixel)
{
    if (pixel && colour && bytesPerPixel > 0 && bytesPerPixel <= 4)
        std::memcpy(pixel, colour, static_cast<size_t>(bytesPerPixel));
}

void CPictureData::OverwriteFlatEncodingToJpeg()
{
    // The flat encoding in force is kept so that RecoverFlatEncodingFromJpeg can put it back.
    m_wSavedFlatEncoding = m_wFlatEncoding;
    m_wFlatEncoding = kCapJPEG;
}

void CPictureData::RecoverFlatEncodingFromJpeg()
{
    // A saved value of 0, as when no overwrite came first, leaves the current flat encoding as it
    // is. The saved value is not cleared after it is restored.
    if (m_wSavedFlatEncoding != 0)
        m_wFlatEncoding = m_wSavedFlatEncoding;
}

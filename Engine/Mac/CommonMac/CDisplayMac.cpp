/*
 * Captures one display's pixels into a bitmap padded by partition margins and reports which areas
 * changed. StartCapture sizes the padded image, builds a block matrix of dirty areas and picks a
 * pixel reader by OS version. ScreenRefresh marks changed rectangles in that matrix, and DoCapture
 * drains the marked rectangles, reads their pixels into the image at the margin offset and lists
 * them in m_UpdateRectList. m_CaptureMutex guards the matrix, which is marked and drained from
 * different paths. CheckChangingDisplaySetting only sets m_bChangeResolution, and
 * UpdateDisplaySetting must run afterwards to apply the new geometry and rebuild the capture.
 */
#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPictureCalculator.h"
#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

using lumora::platform::CurrentDisplaySystem;
using lumora::platform::DisplayGeometry;
using lumora::platform::DisplayRect;

namespace {

// An OS version forced by tests; 0 means the real system version is used.
std::atomic<uint32_t> g_osVersionForTesting{0};

uint32_t OSVersion()
{
    const uint32_t forced = g_osVersionForTesting.load();
    return forced ? forced : CFGetOSVersion();
}

// Versions are packed one byte per part (major 10 is 0x0A), so plain integer comparison orders
// them.
constexpr uint32_t kVersion10_7 = 0x0A0700;
constexpr uint32_t kVersion10_10 = 0x0A0A00;
constexpr uint32_t kVersion10_11 = 0x0A0B00;

// The do/while(0) wrapper makes the macro a single statement after an unbraced if. Messages are
// dropped while no controller log exists.
#define DISPLAY_LOG(format, ...)                                                                                       \
    do {                                                                                                               \
        if (g_pPrjControllerLog)                                                                                       \
            g_pPrjControllerLog->outW(format, __VA_ARGS__);                                                            \
    } while (0)

} // namespace

void CDisplayMac::SetOSVersionForTesting(uint32_t version) { g_osVersionForTesting = version; }

CDisplayMac::CDisplayMac(CDisplayManager* owner) : CDisplay(owner) {}

CDisplayMac::~CDisplayMac()
{
    // Capture is ended before the images are deleted, so the reader is gone before its target
    // buffer is.
    EndCapture();
    m_UpdateRectList.Clear();
    delete m_pCaptureImage;
    m_pCaptureImage = nullptr;
    delete m_pWaitingImage;
    m_pWaitingImage = nullptr;
    delete m_pPauseImage;
    m_pPauseImage = nullptr;
    pthread_mutex_destroy(&m_CaptureMutex);
}

// The capture size is the display size plus the partition margin, and the offsets centre the
// display inside it. For a margin of 3, the width grows by 3 and the offset is 3/2 = 1, so the odd
// extra column falls on the right.
void CDisplayMac::ResetCaptureSetting()
{
    const int partitionWidth = GetPartitionWidth();
    const int partitionHeight = GetPartitionHeight();
    double marginX = 0, marginY = 0;
    CPictureCalculator::CalcMargin(m_nWidth, m_nHeight, partitionWidth, partitionHeight, &marginX, &marginY);
    m_nCaptureWidth = m_nWidth + static_cast<int>(marginX);
    m_nCaptureHeight = m_nHeight + static_cast<int>(marginY);
    m_nMarginOffsetX = (m_nCaptureWidth - m_nWidth) / 2;
    m_nMarginOffsetY = (m_nCaptureHeight - m_nHeight) / 2;
    if (m_pCaptureImage) {
        m_pCaptureImage->Release();
        delete m_pCaptureImage;
    }
    // The image is rebuilt even when the size is unchanged. This discards any previous pixels.
    m_pCaptureImage = new CDIB;
    m_pCaptureImage->CreateBuffer(m_nCaptureWidth, m_nCaptureHeight, m_nBpp, nullptr);
}

int CDisplayMac::StartCapture()
{
    // This must come first: DoCapture refuses to run without an image buffer.
    ResetCaptureSetting();
    {
        CStLock lock(&m_CaptureMutex, true);
        m_pRectMatrix = std::make_unique<CRectMatrix>();
        m_pRectMatrix->CreateMatrix(m_nWidth, m_nHeight, kBlockSize, kBlockSize);
    }
    if (auto* owner = dynamic_cast<CDisplayManagerMac*>(m_pOwner))
        owner->DisplayCaptureStart(this);
    // Display streams are used on 10.7 and later, GL reading before that. The method must be set
    // before ResetPixelReaser, which switches on it.
    m_nCaptureMethod = OSVersion() >= kVersion10_7 ? kMethodDisplayStream : kMethodGL;
    ResetPixelReaser();
    m_pMouseCursor = std::make_unique<MouseCursor>();
    // Clearing the CRC keeps the first captured-by-other-process frame from matching a stale
    // checksum.
    m_nLastCRC = 0;
    m_bNowCapturing = true;
    return 0;
}

void CDisplayMac::ResetPixelReaser()
{
    // The old reader is destroyed before the new one is made. An unknown method leaves the reader
    // null, and DoCapture then returns -1.
    m_pPixReader.reset();
    switch (m_nCaptureMethod) {
    case kMethodGL:
        m_pPixReader = std::make_unique<GLPixReader>(m_nDisplayID);
        DISPLAY_LOG(L"%ls", L"capture method = GLPixReader");
        break;
    case kMethodWindow:
        m_pPixReader = std::make_unique<CGWindowPixReader>(m_nDisplayID);
        DISPLAY_LOG(L"%ls", L"capture method = CGWindowPixReader");
        break;
    case kMethodCGImage:
        m_pPixReader = std::make_unique<CGNewPixReader>(m_nDisplayID);
        DISPLAY_LOG(L"%ls", L"capture method = CGNewPixReader");
        break;
    case kMethodDisplayStream:
        m_pPixReader = std::make_unique<CGDisplayStreamPixReader>(m_nDisplayID, this);
        DISPLAY_LOG(L"%ls", L"capture method = CGDisplayStream");
        break;
    default:
        DISPLAY_LOG(L"%ls", L"capture method = UNKNOWN");
        break;
    }
}

int CDisplayMac::DoCapture(bool all)
{
    // The lock covers only the matrix and the rect list. It is released before pixels are read, so
    // ScreenRefresh is not blocked by reading.
    CStLock lock(&m_CaptureMutex, true);
    if (!m_pCaptureImage || !m_pCaptureImage->GetPtr() || !m_pRectMatrix || !m_pPixReader)
        return -1;
    // A reader that is not ready is rebuilt once. If it is still not ready, the call fails without
    // draining the matrix.
    if (!m_pPixReader->isReady()) {
        ResetPixelReaser();
        if (!m_pPixReader || !m_pPixReader->isReady())
            return -1;
    }
    m_UpdateRectList.Clear();
    bool captured = false;
    // When another process holds the display, the whole display is re-read and CRCs are used to
    // drop updates that changed nothing.
    if (CurrentDisplaySystem().IsCapturedByOtherProcess(m_nDisplayID)) {
        all = true;
        captured = true;
    }
    if (all)
        m_pRectMatrix->MarkAll();
    tagRECT rects[kMaxRects];
    const int count = m_pRectMatrix->GetMarkedRectList(rects, kMaxRects, true);
    lock.Unlock();

    const int bytesPerPixel = m_nBpp / 8;
    const int rowBytes = m_pCaptureImage->GetRowBytes();
    // This points at the display's top-left pixel inside the margins.
    unsigned char* origin = m_pCaptureImage->GetPtr() + static_cast<size_t>(m_nMarginOffsetY) * rowBytes +
                            static_cast<size_t>(m_nMarginOffsetX) * bytesPerPixel;
    const uint32_t version = OSVersion();
    // On 10.10.x the whole display is read once instead of rect by rect. Each marked rect is still
    // reported.
    const bool wholeRead = version >= kVersion10_10 && version < kVersion10_11 && count > 0;
    if (wholeRead)
        m_pPixReader->readPix(bytesPerPixel, tagRECT{0, 0, m_nWidth, m_nHeight}, origin, rowBytes);
    for (int i = 0; i < count; ++i) {
        const tagRECT& rect = rects[i];
        if (!wholeRead)
            m_pPixReader->readPix(bytesPerPixel, rect,
                                  origin + static_cast<size_t>(rect.top) * rowBytes +
                                      static_cast<size_t>(rect.left) * bytesPerPixel,
                                  rowBytes);
        if (captured) {
            // The checksum covers the whole image and is compared with the previous rect's
            // checksum, or the previous call's. A rect is dropped when the image did not change
            // since that checksum was taken.
            const uint32_t crc = CalcCRC32(m_pCaptureImage->GetPtr(), m_pCaptureImage->GetSize());
            const bool same = crc == m_nLastCRC;
            m_nLastCRC = crc;
            if (same)
                continue;
        }
        // Update rects are given in capture-image coordinates, so they are shifted by the margin
        // offsets.
        m_UpdateRectList.Add(static_cast<int>(rect.left + m_nMarginOffsetX),
                             static_cast<int>(rect.top + m_nMarginOffsetY),
                             static_cast<int>(rect.right + m_nMarginOffsetX),
                             static_cast<int>(rect.bottom + m_nMarginOffsetY));
    }
    return 0;
}

int CDisplayMac::EndCapture()
{
    m_bNowCapturing = false;
    if (auto* owner = dynamic_cast<CDisplayManagerMac*>(m_pOwner))
        owner->DisplayCaptureEnd(this);
    // The reader goes first: its stream may be marking the matrix.
    m_pPixReader.reset();
    {
        CStLock lock(&m_CaptureMutex, true);
        m_pRectMatrix.reset();
    }
    // The image buffer is released but the object is kept. The next ResetCaptureSetting deletes
    // and replaces it.
    if (m_pCaptureImage)
        m_pCaptureImage->Release();
    m_pMouseCursor.reset();
    return 0;
}

// This does nothing while no matrix exists, that is, outside capture.
void CDisplayMac::ScreenRefresh(unsigned int count, const DisplayRect* rects)
{
    CStLock lock(&m_CaptureMutex, true);
    if (!m_pRectMatrix || !rects)
        return;
    for (unsigned int i = 0; i < count; ++i) {
        // Rects are clipped to the display, using int64 so that x + width cannot overflow. For
        // x=-10 and width 30 on a 1920-wide display, this gives left 0 and right 20. Rects that
        // are empty after clipping are skipped.
        const int64_t left = std::max(rects[i].x, 0);
        const int64_t top = std::max(rects[i].y, 0);
        const int64_t right = std::min<int64_t>(int64_t(rects[i].x) + rects[i].width, m_nWidth);
        const int64_t bottom = std::min<int64_t>(int64_t(rects[i].y) + rects[i].height, m_nHeight);
        if (right <= left || bottom <= top)
            continue;
        m_pRectMatrix->AddMarkRect(tagRECT{left, top, right, bottom});
    }
}

void CDisplayMac::UpdateClientResolution(int width, int height)
{
    // The image is rebuilt only when the panel size really changes.
    if (width == m_nPanelWidth && height == m_nPanelHeight)
        return;
    m_nPanelWidth = width;
    m_nPanelHeight = height;
    ResetCaptureSetting();
}

void CDisplayMac::SetChangeResolution(bool change) { m_bChangeResolution = change; }

bool CDisplayMac::IsChangeResolution() { return m_bChangeResolution; }

void CDisplayMac::SetPanelPartition(int partition)
{
    if (partition == m_nPanelPartition)
        return;
    m_nPanelPartition = partition;
    ResetCaptureSetting();
}

// Returns false only when the online list cannot be read. found is set only when the id is online
// and its geometry was read, and the bit depth then comes from the display id.
bool CDisplayMac::ReadOnline(unsigned int id, bool& found, DisplayGeometry& geometry)
{
    std::vector<unsigned int> ids;
    found = false;
    if (!CDisplayManagerMac::OnlineDisplays(ids))
        return false;
    if (std::find(ids.begin(), ids.end(), id) != ids.end() && CurrentDisplaySystem().Geometry(id, geometry)) {
        found = true;
        const int bpp = BitsPerPixelFromDisplayID(id);
        geometry.bitsPerPixel = static_cast<int16_t>(bpp);
    }
    return true;
}

bool CDisplayMac::UpdateDisplaySetting()
{
    // Runs only after CheckChangingDisplaySetting flagged a change.
    if (!m_bChangeResolution)
        return true;
    bool found = false;
    DisplayGeometry geometry;
    if (!ReadOnline(m_nDisplayID, found, geometry))
        return false;
    if (!found) {
        DISPLAY_LOG(L"%ls %ld - Display(%p) isn't found.(ID=%d, No=%d)", LOG_AT(L"UpdateDisplaySetting"),
                    static_cast<void*>(this), int(m_nDisplayID), m_nDisplayNo);
        // A vanished display gets zero geometry. It is then disabled, and the call returns false.
        geometry = DisplayGeometry{};
    } else {
        DISPLAY_LOG(L"%ls %ld - Display(%p) is found.(ID=%d, No=%d)", LOG_AT(L"UpdateDisplaySetting"),
                    static_cast<void*>(this), int(m_nDisplayID), m_nDisplayNo);
    }
    const bool wasMain = m_nStatus == kStatusMain;
    if (geometry.x == m_nScreenX && geometry.y == m_nScreenY && geometry.width == m_nWidth &&
        geometry.height == m_nHeight && geometry.bitsPerPixel == m_nBpp && geometry.main == wasMain)
        return found;
    DISPLAY_LOG(L"%ls - old : ScreenX=%d, ScreenY=%d, DispW=%d, DispH=%d, Bpp=%d, primary=%d, enable=%d",
                L"UpdateDisplaySetting", m_nScreenX, m_nScreenY, m_nWidth, m_nHeight, m_nBpp, int(wasMain), m_nEnable);
    m_nScreenX = geometry.x;
    m_nScreenY = geometry.y;
    m_nWidth = geometry.width;
    m_nHeight = geometry.height;
    m_nBpp = geometry.bitsPerPixel;
    m_nStatus = geometry.main ? kStatusMain : kStatusOther;
    m_nEnable = m_nWidth > 0 && m_nHeight > 0 ? 1 : 0;
    DISPLAY_LOG(L"%ls - new : ScreenX=%d, ScreenY=%d, DispW=%d, DispH=%d, Bpp=%d, primary=%d, enable=%d",
                L"UpdateDisplaySetting", m_nScreenX, m_nScreenY, m_nWidth, m_nHeight, m_nBpp, int(geometry.main),
                m_nEnable);
    bool result = false;
    // The capture is rebuilt only for a non-zero size.
    if (m_nWidth != 0 && m_nHeight != 0) {
        UpdateCaptureSetttng();
        result = true;
    }
    // The flag is cleared only after UpdateCaptureSetttng, which returns early when the flag is
    // false.
    m_bChangeResolution = false;
    return result;
}

void CDisplayMac::UpdateCaptureSetttng()
{
    if (!m_bChangeResolution)
        return;
    ResetCaptureSetting();
    m_UpdateRectList.Clear();
    {
        CStLock lock(&m_CaptureMutex, true);
        m_pRectMatrix = std::make_unique<CRectMatrix>();
        m_pRectMatrix->CreateMatrix(m_nWidth, m_nHeight, kBlockSize, kBlockSize);
    }
    ResetPixelReaser();
}

// Returns 0 when nothing changed or the list is unreadable, 1 when the geometry changed, and 2
// when the display is gone while idle. It returns -1 when the display is gone while capturing, or
// when it grew from zero size while capturing.
int CDisplayMac::CheckChangingDisplaySetting()
{
    bool found = false;
    DisplayGeometry geometry;
    if (!ReadOnline(m_nDisplayID, found, geometry))
        return 0;
    bool changed = false, grown = false;
    if (found) {
        changed = geometry.x != m_nScreenX || geometry.y != m_nScreenY || geometry.width != m_nWidth ||
                  geometry.height != m_nHeight || geometry.bitsPerPixel != m_nBpp ||
                  (geometry.main ? m_nStatus != kStatusMain : m_nStatus != kStatusOther);
        grown = (m_nWidth == 0 && geometry.width != 0) || (m_nHeight == 0 && geometry.height != 0);
    }
    int result = 0;
    if (!found) {
        changed = true;
        result = m_bNowCapturing ? -1 : 2;
    } else if (changed) {
        result = m_bNowCapturing && grown ? -1 : 1;
    }
    m_bChangeResolution = changed;
    return result;
}

bool CDisplayMac::IsConnectedDisplay()
{
    std::vector<unsigned int> ids;
    if (!CDisplayManagerMac::OnlineDisplays(ids))
        return false;
    return std::find(ids.begin(), ids.end(), m_nDisplayID) != ids.end();
}

void CDisplayMac::AddCursorImage(const CursorData* cursor, const CursorRectF& rect)
{
    // The cursor is read as 4 bytes per pixel, with the fourth byte as a per-pixel mask.
    if (!cursor || !cursor->data || !m_pCaptureImage || !m_pCaptureImage->GetPtr())
        return;
    // The cursor's area clipped to the display's desktop bounds.
    const int x0 = std::max<int>(int(rect.x), m_nScreenX), y0 = std::max<int>(int(rect.y), m_nScreenY);
    const int x1 = std::min<int>(int(rect.x + rect.width), m_nScreenX + m_nWidth);
    const int y1 = std::min<int>(int(rect.y + rect.height), m_nScreenY + m_nHeight);
    const int bytes = m_pCaptureImage->GetBpp() / 8;
    const int rowBytes = m_pCaptureImage->GetRowBytes();
    const int imageHeight = m_pCaptureImage->GetHeight();
    for (int y = y0; y < y1; ++y) {
        const int cy = y - int(rect.y);
        const int dy = y - m_nScreenY + m_nMarginOffsetY;
        // Rows beyond the cursor's data size or outside the image are skipped.
        if (cy < 0 || (cy + 1) * cursor->rowBytes > cursor->size || dy < 0 || dy >= imageHeight)
            continue;
        // Rows are placed counting from the bitmap's last row upward.
        unsigned char* row = m_pCaptureImage->GetPtr() + size_t(imageHeight - 1 - dy) * rowBytes;
        for (int x = x0; x < x1; ++x) {
            const int cx = x - int(rect.x);
            // Columns past the cursor's row length are skipped.
            if (cx < 0 || (cx + 1) * 4 > cursor->rowBytes)
                continue;
            const unsigned char* c = cursor->data + size_t(cy) * cursor->rowBytes + cx * 4;
            const unsigned char mask = c[3];
            unsigned char* p = row + size_t(x - m_nScreenX + m_nMarginOffsetX) * bytes;
            if (bytes == 4) {
                // Each channel takes the cursor's bits where the mask bit is 1 and keeps the
                // screen's bits where it is 0. A mask of 0xFF fully replaces the pixel.
                for (int k = 0; k < 3; ++k)
                    p[k] = static_cast<unsigned char>((p[k] & ~mask) | (c[k] & mask));
            } else if (bytes == 2) {
                uint16_t w;
                std::memcpy(&w, p, 2);
                // The 16-bit pixel is unpacked as 5-5-5 into 8-bit channels, blended and repacked.
                // The low 3 bits and the top bit are lost, so 0x7FFF unpacks to 0xF8 per channel.
                unsigned char b = uint8_t((w & 0x1F) << 3), g = uint8_t((w >> 5 & 0x1F) << 3),
                              r = uint8_t((w >> 10 & 0x1F) << 3);
                b = uint8_t((b & ~mask) | (c[0] & mask));
                g = uint8_t((g & ~mask) | (c[1] & mask));
                r = uint8_t((r & ~mask) | (c[2] & mask));
                w = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
                std::memcpy(p, &w, 2);
            }
        }
    }
}

#undef DISPLAY_LOG

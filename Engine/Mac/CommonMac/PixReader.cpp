#include "Engine/Mac/CommonMac/PixReader.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "Engine/Mac/CommonMac/CDisplayMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Platform/Display/X11Connection.h"

using lumora::platform::CurrentDisplaySystem;
using lumora::platform::DisplayFrame;
using lumora::platform::DisplayGeometry;
using lumora::platform::DisplayRect;
using lumora::platform::FrameStatus;

namespace {

DisplayBoundsF BoundsOf(unsigned int displayID)
{
    DisplayGeometry geometry;
    if (!CurrentDisplaySystem().Geometry(displayID, geometry))
        return {};
    return {double(geometry.x), double(geometry.y), double(geometry.width), double(geometry.height)};
}

DisplayRect ToDisplayRect(const tagRECT& rect)
{
    return {int(rect.left), int(rect.top), int(rect.right - rect.left), int(rect.bottom - rect.top)};
}

// One rectangle of the root window through the late-bound XGetImage, at the
// given desktop position, in the display's pixel layout (4 bytes B, G, R, x;
// 2 bytes x1-5-5-5). The connection is one of the platform's: when the X
// server goes away during the read, the read fails instead of the process
// ending.
int ReadWithXGetImage(void* getImage, int x, int y, int width, int height, int bytesPerPixel, void* dest,
                      int rowBytes)
{
    using RootFn = Window (*)(::Display*);
    using GetImageFn = XImage* (*)(::Display*, Drawable, int, int, unsigned, unsigned, unsigned long, int);
    auto root = reinterpret_cast<RootFn>(GetBundleFunctionPtr(kBundleIndexDisplay, "XDefaultRootWindow"));
    if (!getImage || !root || !dest || width <= 0 || height <= 0)
        return 0;
    lumora::platform::x11::Connection connection(std::string(), "the screen image reader");
    ::Display* display = connection.Get();
    if (!display)
        return 0;
    XImage* image = reinterpret_cast<GetImageFn>(getImage)(display, root(display), x, y, unsigned(width),
                                                           unsigned(height), AllPlanes, ZPixmap);
    if (connection.ReportIfLost()) {
        if (image)
            XDestroyImage(image);
        return 0;
    }
    int rows = 0;
    if (image) {
        const int sourceBytes = image->bits_per_pixel / 8;
        for (int row = 0; row < height; ++row) {
            auto* out = static_cast<unsigned char*>(dest) + static_cast<size_t>(row) * rowBytes;
            const auto* in = reinterpret_cast<const unsigned char*>(image->data) + size_t(row) * image->bytes_per_line;
            if (sourceBytes == bytesPerPixel && bytesPerPixel == 4) {
                std::memcpy(out, in, size_t(width) * 4);
            } else if (sourceBytes == 2 && bytesPerPixel == 2) {
                for (int i = 0; i < width; ++i) {
                    uint16_t word;
                    std::memcpy(&word, in + 2 * i, 2);
                    word = uint16_t(((word >> 1) & 0x7FE0) | (word & 0x1F)); // 5-6-5 to x1-5-5-5
                    std::memcpy(out + 2 * i, &word, 2);
                }
            } else {
                break;
            }
            ++rows;
        }
        XDestroyImage(image);
    }
    return rows;
}

} // namespace

GLPixReader::GLPixReader(unsigned int displayID) : m_displayID(displayID), m_bounds(BoundsOf(displayID)) {}

int GLPixReader::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    DisplayGeometry geometry;
    if (!dest || !CurrentDisplaySystem().Geometry(m_displayID, geometry) || geometry.bitsPerPixel / 8 != bytesPerPixel)
        return 0;
    return CurrentDisplaySystem().ReadRect(m_displayID, ToDisplayRect(rect), dest, rowBytes) ? 1 : 0;
}

int CGPixReader::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    const int displayBytes = BitsPerPixelFromDisplayID(m_displayID) / 8;
    using RowBytesFn = size_t (*)(unsigned int);
    using BaseFn = void* (*)(unsigned int);
    auto bytesPerRow = reinterpret_cast<RowBytesFn>(GetBundleFunctionPtr(kBundleIndexDisplay, "CGDisplayBytesPerRow"));
    auto baseAddress = reinterpret_cast<BaseFn>(GetBundleFunctionPtr(kBundleIndexDisplay, "CGDisplayBaseAddress"));
    if (!bytesPerRow || !baseAddress)
        return 0;
    if (displayBytes != bytesPerPixel)
        return displayBytes;
    const auto* base = static_cast<const unsigned char*>(baseAddress(m_displayID));
    const size_t pitch = bytesPerRow(m_displayID);
    if (!base || !dest)
        return 0;
    int rows = 0;
    for (int64_t r = 0; r < rect.bottom - rect.top; ++r, ++rows)
        std::memcpy(static_cast<unsigned char*>(dest) + r * rowBytes,
                    base + (rect.top + r) * pitch + rect.left * bytesPerPixel,
                    size_t(rect.right - rect.left) * bytesPerPixel);
    return rows;
}

CGNewPixReader::CGNewPixReader(unsigned int displayID)
    : m_displayID(displayID), m_createImage(GetBundleFunctionPtr(kBundleIndexDisplay, "XGetImage"))
{
}

int CGNewPixReader::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    const DisplayBoundsF bounds = BoundsOf(m_displayID);
    return ReadWithXGetImage(m_createImage, int(bounds.x + rect.left), int(bounds.y + rect.top),
                             int(rect.right - rect.left), int(rect.bottom - rect.top), bytesPerPixel, dest, rowBytes);
}

CGWindowPixReader::CGWindowPixReader(unsigned int displayID)
    : m_bounds(BoundsOf(displayID)), m_createImage(GetBundleFunctionPtr(kBundleIndexDisplay, "XGetImage"))
{
}

int CGWindowPixReader::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    // Offset by the display's origin on the desktop.
    return ReadWithXGetImage(m_createImage, int(m_bounds.x + rect.left), int(m_bounds.y + rect.top),
                             int(rect.right - rect.left), int(rect.bottom - rect.top), bytesPerPixel, dest, rowBytes);
}

// ---- Display stream ---------------------------------------------------------

CGDisplayStreamPixReaderCore* CGDisplayStreamPixReaderCore::initWithDisplayID(unsigned int displayID,
                                                                              CDisplayMac* userInfo)
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"Engine Capture Process:CGDisplayStream (readPix_Copy)");
    m_displayID = displayID;
    m_DisplayBounds = BoundsOf(displayID);
    m_Display = userInfo;
    setupDisplayStream();
    startDisplayStream();
    return this;
}

int CGDisplayStreamPixReaderCore::setupDisplayStream()
{
    m_stream = CurrentDisplaySystem().CreateFrameStream(
        m_displayID, [this](FrameStatus status, const DisplayFrame* frame) { OnFrame(status, frame); });
    return 1;
}

int CGDisplayStreamPixReaderCore::startDisplayStream()
{
    if (m_stream && !m_stream->Start())
        m_streamStopped = true;
    return 1;
}

int CGDisplayStreamPixReaderCore::stopDisplayStream()
{
    if (m_stream)
        m_stream->Stop();
    return 1;
}

bool CGDisplayStreamPixReaderCore::isValidStream() const { return m_stream && !m_streamStopped; }

void CGDisplayStreamPixReaderCore::OnFrame(FrameStatus status, const DisplayFrame* frame)
{
    if (status == FrameStatus::Stopped) {
        // The display is gone (its X server ended, for one): nothing more is
        // captured from it.
        if (!m_streamStopped.exchange(true) && g_pPrjControllerLog)
            g_pPrjControllerLog->outW(L"Engine Capture Process: the display stream of display %u stopped", m_displayID);
        return;
    }
    if (!frame || frame->width <= 0 || frame->height <= 0 || frame->rowBytes <= 0)
        return;
    std::lock_guard lock(m_CaptureMutex);
    if (!frame->shared) {
        // Without its shared frame the stream's pixels cannot be read later.
        if (!std::exchange(m_reportedFrameless, true) && g_pPrjControllerLog)
            g_pPrjControllerLog->outW(L"Engine Capture Process: the display stream of display %u hands on no shared "
                                      L"frame; its changes cannot be read",
                                      m_displayID);
        return;
    }
    // The stream keeps this frame up to date in place; a new one comes when
    // the screen changes size.
    m_LatestCapture = frame->shared;
    if (m_Display && frame->dirtyCount)
        m_Display->ScreenRefresh(static_cast<unsigned int>(frame->dirtyCount), frame->dirty);
}

int CGDisplayStreamPixReaderCore::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    return readPix_Copy(bytesPerPixel, rect, dest, rowBytes);
}

int CGDisplayStreamPixReaderCore::readPix_Copy(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    std::shared_ptr<const lumora::platform::SharedFrame> frame;
    {
        std::lock_guard lock(m_CaptureMutex);
        frame = m_LatestCapture;
    }
    if (!frame || rect.right < rect.left || rect.bottom < rect.top)
        return 0;
    // Never outside the frame (CopyOut clips).
    return frame->CopyOut(ToDisplayRect(rect), bytesPerPixel, dest, rowBytes);
}

void CGDisplayStreamPixReaderCore::dealloc()
{
    m_stream.reset(); // waits until the handler no longer runs
    std::lock_guard lock(m_CaptureMutex);
    m_LatestCapture.reset();
}

CGDisplayStreamPixReader::CGDisplayStreamPixReader(unsigned int displayID, CDisplayMac* display)
    : m_core(std::make_unique<CGDisplayStreamPixReaderCore>())
{
    m_core->initWithDisplayID(displayID, display);
}

CGDisplayStreamPixReader::~CGDisplayStreamPixReader()
{
    if (m_core)
        m_core->stopDisplayStream();
    m_core.reset();
}

int CGDisplayStreamPixReader::readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes)
{
    return m_core ? m_core->readPix(bytesPerPixel, rect, dest, rowBytes) : 0;
}

bool CGDisplayStreamPixReader::isReady() { return m_core && m_core->isValidStream(); }

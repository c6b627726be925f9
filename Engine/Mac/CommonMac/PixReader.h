#pragma once
// Pixel readers: each copies one rectangle of a display's current picture
// into a caller's buffer. The display object owns one and picks its kind by
// the capture method.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Base/LumoraExport.h"
#include "Platform/Display/Display.h"
#include "Engine/common/RectTypes.h"

class CDisplayMac;

class LUMORA_EXPORT PixReader {
public:
    virtual ~PixReader() = default;
    // Copies the rectangle (display coordinates) to dest, whose first byte is
    // where the rectangle's top-left pixel belongs; rows rowBytes apart.
    virtual int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) = 0;
    virtual bool isReady() { return true; }
};

struct DisplayBoundsF {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Reads the rectangle directly from the display (a shared-memory image read
// on X11); there is no OpenGL context here.
class LUMORA_EXPORT GLPixReader final : public PixReader {
public:
    explicit GLPixReader(unsigned int displayID);
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) override;

private:
    unsigned int m_displayID;
    DisplayBoundsF m_bounds;
};

// Reads from the frame buffer through functions looked up by name; X11 has
// none, so it reads nothing and answers 0.
class LUMORA_EXPORT CGPixReader final : public PixReader {
public:
    explicit CGPixReader(unsigned int displayID) : m_displayID(displayID) {}
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) override;

private:
    unsigned int m_displayID;
};

// Image readers over the late-bound XGetImage (position 0 of the table).
// Nothing selects them; the rectangle is taken relative to the display.
class LUMORA_EXPORT CGNewPixReader final : public PixReader {
public:
    explicit CGNewPixReader(unsigned int displayID);
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) override;

private:
    unsigned int m_displayID;
    void* m_createImage; // XGetImage, or null
};

class LUMORA_EXPORT CGWindowPixReader final : public PixReader {
public:
    explicit CGWindowPixReader(unsigned int displayID);
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) override;

private:
    DisplayBoundsF m_bounds;
    void* m_createImage; // XGetImage, or null
};

// The display stream's platform object: keeps the stream's shared frame
// (which the stream updates in place) and tells the display of each frame's
// dirty rectangles; reads copy out of the shared frame.
class LUMORA_EXPORT CGDisplayStreamPixReaderCore {
public:
    CGDisplayStreamPixReaderCore() = default;
    ~CGDisplayStreamPixReaderCore() { dealloc(); }
    CGDisplayStreamPixReaderCore(const CGDisplayStreamPixReaderCore&) = delete;
    CGDisplayStreamPixReaderCore& operator=(const CGDisplayStreamPixReaderCore&) = delete;

    CGDisplayStreamPixReaderCore* initWithDisplayID(unsigned int displayID, CDisplayMac* userInfo);
    int setupDisplayStream();
    int startDisplayStream();
    int stopDisplayStream();
    bool isValidStream() const;
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes);
    int readPix_Copy(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes);
    void createDrawImageInfo() {}
    void dealloc();

    // The frame handler (runs on the stream's thread).
    void OnFrame(lumora::platform::FrameStatus status, const lumora::platform::DisplayFrame* frame);

private:
    DisplayBoundsF m_DisplayBounds;
    std::unique_ptr<lumora::platform::FrameStream> m_stream;
    std::atomic<bool> m_streamStopped{false};
    unsigned int m_displayID = 0;
    std::shared_ptr<const lumora::platform::SharedFrame> m_LatestCapture;
    bool m_reportedFrameless = false;
    std::mutex m_CaptureMutex;
    CDisplayMac* m_Display = nullptr;
};

class LUMORA_EXPORT CGDisplayStreamPixReader final : public PixReader {
public:
    CGDisplayStreamPixReader(unsigned int displayID, CDisplayMac* display);
    ~CGDisplayStreamPixReader() override;
    int readPix(int bytesPerPixel, tagRECT rect, void* dest, int rowBytes) override;
    bool isReady() override;

private:
    std::unique_ptr<CGDisplayStreamPixReaderCore> m_core;
};

#pragma once
// The display system as the engine sees it: the displays, by id, and what
// their current mode is. Backends: X11 (works under Xvfb) and an in-memory
// fake that tests drive. Engine code uses only this interface.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

// Pixel-encoding texts of a display mode.
inline constexpr char kPixelEncoding32Bit[] = "--------RRRRRRRRGGGGGGGGBBBBBBBB";
inline constexpr char kPixelEncoding16Bit[] = "-RRRRRGGGGGBBBBB";
inline constexpr char kPixelEncoding8Bit[] = "PPPPPPPP";

using DisplayId = uint32_t;

// 32, 16, 8 for the texts above, else 0.
LUMORA_EXPORT int BitsPerPixelOf(const std::string& pixelEncoding);

struct DisplayMode {
    int width = 0;
    int height = 0;
    std::string pixelEncoding; // one of the texts above, or empty when unknown
};

// Where a display lies on the desktop, its size and depth, and whether it is
// the main display.
struct DisplayGeometry {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    bool main = false;
};

// Flags of a reconfiguration notice (never 0).
inline constexpr uint32_t kDisplayMovedFlag = 1u << 1;
inline constexpr uint32_t kDisplaySetModeFlag = 1u << 3;
inline constexpr uint32_t kDisplayAddFlag = 1u << 4;
inline constexpr uint32_t kDisplayRemoveFlag = 1u << 5;

// A rectangle of a display, relative to its top-left pixel.
struct DisplayRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The picture of one display that its frame stream keeps up to date in
// place: between two frames only the later frame's dirty rectangles change.
// Readers may keep it after the handler call and copy areas out of it; the
// stream changes pixels only while it holds the lock, so a copy never sees a
// half-written area. Pixels are the display's own: B, G, R, x for 32 bits;
// x1-5-5-5 words for 16 bits; one byte for 8 bits.
class LUMORA_EXPORT SharedFrame {
public:
    // Over `memory` (kept alive as long as the frame), rows rowBytes apart.
    SharedFrame(std::shared_ptr<unsigned char> memory, int width, int height, int rowBytes, int bytesPerPixel);
    // A zero-filled frame of its own.
    static std::shared_ptr<SharedFrame> Allocate(int width, int height, int bytesPerPixel);
    SharedFrame(const SharedFrame&) = delete;
    SharedFrame& operator=(const SharedFrame&) = delete;

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int RowBytes() const { return m_rowBytes; }
    int BytesPerPixel() const { return m_bytesPerPixel; }
    size_t Size() const { return size_t(m_rowBytes) * size_t(m_height); }
    // Held by the writer while it changes pixels, and by CopyOut.
    std::unique_lock<std::mutex> Lock() const { return std::unique_lock(m_mutex); }
    // The writer's pointer (under Lock); others read through CopyOut.
    unsigned char* Pixels() const { return m_memory.get(); }
    // Copies the part of `rect` that lies inside the frame to `destination`,
    // the place of rect's top-left pixel, rows rowBytes apart, under the lock.
    // The rows copied; 0 when nothing lies inside or the pixel size differs.
    int CopyOut(const DisplayRect& rect, int bytesPerPixel, void* destination, int rowBytes) const;

private:
    std::shared_ptr<unsigned char> m_memory;
    int m_width;
    int m_height;
    int m_rowBytes;
    int m_bytesPerPixel;
    mutable std::mutex m_mutex;
};

// One frame of a frame stream: the stream's shared frame, just brought up to
// date, and the rectangles that changed since the previous frame. `pixels`
// (the shared frame's) may be read without the lock during the handler call
// only; `shared` may be kept.
struct DisplayFrame {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    const DisplayRect* dirty = nullptr;
    size_t dirtyCount = 0;
    std::shared_ptr<const SharedFrame> shared;
};

enum class FrameStatus { Complete, Stopped };

// A running source of frames of one display; the handler runs on the
// stream's own thread, one call at a time, and never after the stream is
// destroyed. After a Stopped call no frame follows.
class LUMORA_EXPORT FrameStream {
public:
    using Handler = std::function<void(FrameStatus status, const DisplayFrame* frame)>;
    virtual ~FrameStream();
    virtual bool Start() = 0;
    // Waits until the handler no longer runs.
    virtual void Stop() = 0;
};

// The cursor image: 32-bit pixels B, G, R, A (rows of rowBytes), the hot
// spot inside the image.
struct CursorImage {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int hotX = 0;
    int hotY = 0;
    int depth = 32;
    std::vector<unsigned char> pixels;
};

class LUMORA_EXPORT DisplaySystem {
public:
    using ReconfigurationHandler = std::function<void(DisplayId display, uint32_t flags)>;

    virtual ~DisplaySystem();
    virtual std::vector<DisplayId> ActiveDisplays() = 0;
    // False for an unknown display.
    virtual bool CurrentMode(DisplayId display, DisplayMode& mode) = 0;
    // False for an unknown display.
    virtual bool Geometry(DisplayId display, DisplayGeometry& geometry);
    // Registers a handler for reconfiguration notices (on a thread of the
    // display system); answers a token for RemoveReconfigurationHandler, 0
    // when notices are not available.
    virtual int AddReconfigurationHandler(ReconfigurationHandler handler);
    // Waits until the handler no longer runs.
    virtual void RemoveReconfigurationHandler(int token);
    // A stream of the display's frames with their dirty rectangles (not yet
    // started), or null.
    virtual std::unique_ptr<FrameStream> CreateFrameStream(DisplayId display, FrameStream::Handler handler);
    // Copies a rectangle of the display's current picture (display
    // coordinates, clipped by the caller) in the display's own pixel format.
    virtual bool ReadRect(DisplayId display, const DisplayRect& rect, void* destination, int rowBytes);
    // The cursor: its image, the serial that changes with its shape, and its
    // position in desktop coordinates.
    virtual bool GetCursorImage(CursorImage& image);
    virtual uint64_t CursorSerial();
    virtual bool CursorPosition(int& x, int& y);
    // Whether another process holds the display for itself.
    virtual bool IsCapturedByOtherProcess(DisplayId display);
    // The screen's scale factor (device pixels per point), at least 1.
    virtual int ScaleFactor();
};

// The X11 display named by $DISPLAY; null when none can be opened. Display
// ids stay the same for a monitor while it exists: they are taken from the
// RandR monitor's name atom (1 for the whole screen without RandR monitors).
LUMORA_EXPORT std::unique_ptr<DisplaySystem> OpenX11DisplaySystem();
// The same for a named display (":5"); empty names $DISPLAY.
LUMORA_EXPORT std::unique_ptr<DisplaySystem> OpenX11DisplaySystem(const std::string& displayName);

// Displays set by the test, each with an in-memory frame buffer in its own
// pixel format, scripted damage, reconfiguration notices and a cursor. The
// frame buffer is the shared frame its streams hand on: Fill changes it in
// place, Damage tells the streams where.
class LUMORA_EXPORT FakeDisplaySystem final : public DisplaySystem {
public:
    // Geometry from the mode: origin 0, main when it is the lowest id.
    void SetDisplay(DisplayId display, const DisplayMode& mode);
    // Also (re)makes the display's frame buffer, zero-filled.
    void SetGeometry(DisplayId display, const DisplayGeometry& geometry);
    void RemoveDisplay(DisplayId display);
    // Fills a rectangle of the frame buffer with one pixel value (the low
    // bytes of `pixel`, in the display's pixel size).
    void Fill(DisplayId display, const DisplayRect& rect, uint32_t pixel);
    // Delivers a complete frame with these dirty rectangles to every running
    // stream of the display, on the calling thread.
    void Damage(DisplayId display, const std::vector<DisplayRect>& dirty);
    // Stops every running stream of the display (they report Stopped).
    void StopStreams(DisplayId display);
    void FailStreamCreation(bool fail);
    void SetCaptured(DisplayId display, bool captured);
    // Sends a reconfiguration notice to every handler, on the calling thread.
    void NotifyReconfiguration(DisplayId display, uint32_t flags);
    void SetCursor(const CursorImage& image, uint64_t serial);
    void SetCursorPosition(int x, int y);
    // The frame buffer's bytes (a copy).
    std::vector<unsigned char> FrameBuffer(DisplayId display, int* rowBytes = nullptr);
    int StreamsCreated() const;

    std::vector<DisplayId> ActiveDisplays() override;
    bool CurrentMode(DisplayId display, DisplayMode& mode) override;
    bool Geometry(DisplayId display, DisplayGeometry& geometry) override;
    int AddReconfigurationHandler(ReconfigurationHandler handler) override;
    void RemoveReconfigurationHandler(int token) override;
    std::unique_ptr<FrameStream> CreateFrameStream(DisplayId display, FrameStream::Handler handler) override;
    bool ReadRect(DisplayId display, const DisplayRect& rect, void* destination, int rowBytes) override;
    bool GetCursorImage(CursorImage& image) override;
    uint64_t CursorSerial() override;
    bool CursorPosition(int& x, int& y) override;
    bool IsCapturedByOtherProcess(DisplayId display) override;
    int ScaleFactor() override;
    void SetScaleFactor(int factor);

    struct Screen {
        DisplayGeometry geometry;
        DisplayMode mode;
        bool explicitMain = false;
        bool captured = false;
        std::shared_ptr<SharedFrame> frame;
    };
    class Stream;

private:
    friend class Stream;
    void Detach(Stream* stream);

    mutable std::recursive_mutex m_mutex;
    std::map<DisplayId, Screen> m_displays;
    std::vector<Stream*> m_streams;
    std::map<int, ReconfigurationHandler> m_handlers;
    int m_nextToken = 1;
    bool m_failStreams = false;
    int m_streamsCreated = 0;
    CursorImage m_cursor;
    uint64_t m_cursorSerial = 0;
    int m_cursorX = 0;
    int m_cursorY = 0;
    int m_scaleFactor = 1;
};

// The display system in use: the one installed for testing, else X11 (opened
// on first use), else one without displays.
LUMORA_EXPORT DisplaySystem& CurrentDisplaySystem();
// Test-only hook (null restores the default); returns the one installed
// before. The caller keeps it alive.
LUMORA_EXPORT DisplaySystem* InstallDisplaySystemForTesting(DisplaySystem* system);

} // namespace lumora::platform

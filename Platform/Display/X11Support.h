#pragma once
// Pieces of the X11 display backend shared by its connection, its frame
// streams and its tests: the monitor list, the pixel format, screen reads
// through MIT-SHM (with an XGetImage fallback) and an error trap. Include
// after gtest in tests: Xlib defines None and Bool as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/LumoraExport.h"
#include "Platform/Display/Display.h"
#include "Platform/Display/X11Monitors.h"

namespace lumora::platform::x11 {

// RandR 1.5 monitors (ids from their name atoms), else the whole screen.
LUMORA_EXPORT std::vector<Monitor> ReadMonitors(::Display* display);
// The pixel-encoding text of the screen's default depth, or empty.
LUMORA_EXPORT std::string PixelEncoding(::Display* display);
// The scale factor from the X resource database text: "Xft.dpi" / 96,
// truncated, at least 1 (1 without the resource).
LUMORA_EXPORT int ScaleFactorFromResources(const std::string& resources);
// The same read afresh from the root window's RESOURCE_MANAGER property.
LUMORA_EXPORT int ReadScaleFactor(::Display* display);
// 5-6-5 words (the server's) to the engine's x1-5-5-5, in place.
LUMORA_EXPORT void Convert565To1555(unsigned char* row, int pixels);

// Counts the X errors of one connection while it lives, instead of letting
// Xlib's default handler end the process. One handler serves every trap;
// traps of one connection nest and share their count.
class LUMORA_EXPORT ErrorTrap {
public:
    explicit ErrorTrap(::Display* display);
    ~ErrorTrap();
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;
    // Errors seen since the last call (XSync first to see them all).
    int TakeErrors();

private:
    ::Display* m_display;
};

// An image of the screen's default visual read from the root window: through
// a MIT-SHM segment when the server offers it, else with XGetImage. The
// segment is private to this user (mode 0600) and removed as soon as both
// this process and the server have attached it, so it never outlives them.
class LUMORA_EXPORT SharedImage {
public:
    explicit SharedImage(::Display* display);
    ~SharedImage();
    SharedImage(const SharedImage&) = delete;
    SharedImage& operator=(const SharedImage&) = delete;

    // Reads width × height pixels at (x, y) of the root window. The result is
    // valid until the next Read or destruction; false on failure.
    bool Read(int x, int y, int width, int height);
    const unsigned char* Pixels() const;
    unsigned char* MutablePixels();
    int RowBytes() const;
    int Depth() const;
    int BitsPerPixel() const;
    bool UsesSharedMemory() const { return m_useShm; }
    // The id of the current segment (-1 without one), for tests.
    int SegmentId() const { return m_shmInfo.shmid; }

private:
    bool EnsureSegment(size_t bytes);
    void ReleaseSegment();

    ::Display* m_display;
    bool m_useShm = false;
    XShmSegmentInfo m_shmInfo{};
    size_t m_capacity = 0;
    XImage* m_image = nullptr;
    bool m_imageIsShm = false;
};

// Keeps one monitor's SharedFrame up to date by reading only the areas asked
// for. With MIT-SHM the frame lives in a segment shared with the server: an
// area spanning the frame's whole width is read straight into its place, a
// narrower one into a spare part of the segment and copied into place; without
// MIT-SHM areas come through XGetImage. 5-6-5 pixels become x1-5-5-5. A frame
// handed out stays valid (and mapped) while anyone holds it, after a new one
// replaced it and after the reader is gone.
class LUMORA_EXPORT FrameReader {
public:
    explicit FrameReader(::Display* display);
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // A new zero-filled frame of width × height in the screen's pixel format
    // (the one Read writes from then on); null when none can be made.
    std::shared_ptr<SharedFrame> Allocate(int width, int height);
    // Reads `area` (frame coordinates, inside the frame) of the current frame
    // from the root window, the frame's top-left pixel being (originX,
    // originY) of the root. The caller holds the frame's lock. False when the
    // server refused or the connection broke; pixels of the area may then be
    // partly new.
    bool Read(const DisplayRect& area, int originX, int originY);
    bool UsesSharedMemory() const { return m_useShm; }

private:
    bool AttachSegment(size_t bytes);
    void DetachSegment();
    bool ReadShared(const DisplayRect& area, int originX, int originY);
    bool ReadCopied(const DisplayRect& area, int originX, int originY);

    ::Display* m_display;
    bool m_useShm = false;
    int m_depth = 0;
    XShmSegmentInfo m_shmInfo{};
    size_t m_spareOffset = 0; // where narrower areas land in the segment
    size_t m_spareBytes = 0;
    std::shared_ptr<SharedFrame> m_frame;
};

} // namespace lumora::platform::x11

namespace lumora::platform::x11 {

// The frame stream of one monitor over a private connection to the named
// display: XDamage for the changed areas, only those read into the stream's
// SharedFrame through FrameReader, the XFixes cursor composed in, frames
// delivered on the stream's worker thread. Null when the extensions are
// missing.
LUMORA_EXPORT std::unique_ptr<FrameStream> CreateFrameStream(const std::string& displayName, DisplayId display,
                                                             FrameStream::Handler handler);

// The cursor of a connection: image (B, G, R, A, premultiplied), its serial.
LUMORA_EXPORT bool ReadCursor(::Display* display, CursorImage& image, uint64_t* serial);

} // namespace lumora::platform::x11

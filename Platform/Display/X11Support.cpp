/*
 * Holds the X11 helpers behind the frame stream: the monitor list, a scale factor taken from
 * Xft.dpi, naming of the pixel encoding, a process-wide error trap, and two ways of reading
 * root-window pixels. The trap counts X errors per connection instead of passing them on to the
 * handler it replaced; callers flush with XSync or a round trip, then take the count. SharedImage
 * reads into one XImage of its own, through a MIT-SHM segment when the server allows it and
 * XGetImage otherwise. FrameReader writes straight into a SharedFrame whose memory can be the
 * segment itself, with a spare tail for areas narrower than the frame.
 */
#include "Platform/Display/X11Support.h"

#include <X11/Xatom.h>
#include <cstdlib>

#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace lumora::platform::x11 {

// Keeps the library on the same monitor rule that the shared header gives code outside it.
std::vector<Monitor> ReadMonitors(::Display* display) { return ReadMonitorList(display); }

// Takes the first line that starts exactly with the key, divides its value by 96 and truncates:
// 144 gives 1.5, so 1; 192 gives 2. Values under 96, text strtod cannot parse (0), and factors of
// 64 or more give 1, as does having no such line.
int ScaleFactorFromResources(const std::string& resources)
{
    static constexpr char kKey[] = "Xft.dpi:";
    size_t start = 0;
    while (start < resources.size()) {
        size_t end = resources.find('\n', start);
        if (end == std::string::npos)
            end = resources.size();
        const std::string line = resources.substr(start, end - start);
        start = end + 1;
        if (line.compare(0, sizeof kKey - 1, kKey) != 0)
            continue;
        const double dpi = std::strtod(line.c_str() + sizeof kKey - 1, nullptr);
        const double factor = dpi / 96.0;
        return factor >= 1.0 && factor < 64.0 ? static_cast<int>(factor) : 1;
    }
    return 1;
}

int ReadScaleFactor(::Display* display)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    int factor = 1;
    // Reads at most 1 << 20 32-bit units of the resource string; a property of any type other than
    // 8-bit STRING leaves the factor at 1.
    if (XGetWindowProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                           &type, &format, &count, &after, &data) == Success &&
        data && type == XA_STRING && format == 8)
        factor = ScaleFactorFromResources(std::string(reinterpret_cast<char*>(data), count));
    if (data)
        XFree(data);
    return factor;
}

// If several pixmap formats list the default depth, the last one wins; an unlisted pairing, such
// as depth 24 packed into 24 bits, gives an empty string.
std::string PixelEncoding(::Display* display)
{
    const int depth = DefaultDepth(display, DefaultScreen(display));
    int bitsPerPixel = 0;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    for (int i = 0; formats && i < count; ++i) {
        if (formats[i].depth == depth)
            bitsPerPixel = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    if ((depth == 24 || depth == 32) && bitsPerPixel == 32)
        return kPixelEncoding32Bit;
    if ((depth == 15 || depth == 16) && bitsPerPixel == 16)
        return kPixelEncoding16Bit;
    if (depth == 8 && bitsPerPixel == 8)
        return kPixelEncoding8Bit;
    return {};
}

// In place: shifting right by one moves red to bits 10 to 14 and the top five green bits to 5 to
// 9, the mask drops green's lowest bit and the top bit, and blue stays in bits 0 to 4. memcpy
// copes with unaligned rows; words are in host order.
void Convert565To1555(unsigned char* row, int pixels)
{
    for (int i = 0; i < pixels; ++i) {
        uint16_t word;
        std::memcpy(&word, row + 2 * i, 2);
        word = uint16_t(((word >> 1) & 0x7FE0) | (word & 0x1F));
        std::memcpy(row + 2 * i, &word, 2);
    }
}

// ---- Error trap -------------------------------------------------------------

namespace {

std::mutex g_trapMutex;
struct Trapped {
    int errors = 0; // not yet taken
    int traps = 0;  // nested traps of the connection
};
// One entry per connection with a live trap; errors counts what has not been taken yet, traps
// counts the traps open on that connection.
std::map<::Display*, Trapped> g_trapped;
XErrorHandler g_previousHandler = nullptr;

// Runs for errors on every connection in the process: counted and swallowed when the connection
// has a trap, passed to the replaced handler otherwise, or ignored when there is none. The
// replaced handler is called after the mutex is released, so a trap it opens does not deadlock.
int TrapHandler(::Display* display, XErrorEvent* event)
{
    XErrorHandler previous = nullptr;
    {
        std::lock_guard lock(g_trapMutex);
        auto it = g_trapped.find(display);
        if (it != g_trapped.end()) {
            ++it->second.errors;
            return 0;
        }
        previous = g_previousHandler;
    }
    return previous ? previous(display, event) : 0;
}

} // namespace

// The handler is installed once per process and never removed. Traps on one connection share one
// counter, so a trap opened inside another, as AttachSharedSegment does, sees the outer one's
// errors too.
ErrorTrap::ErrorTrap(::Display* display) : m_display(display)
{
    static std::once_flag installed;
    std::call_once(installed, [] {
        XErrorHandler previous = XSetErrorHandler(TrapHandler);
        std::lock_guard lock(g_trapMutex);
        g_previousHandler = previous;
    });
    std::lock_guard lock(g_trapMutex);
    ++g_trapped[m_display].traps;
}

// The entry goes with the last trap of its connection, and any untaken errors go with it.
ErrorTrap::~ErrorTrap()
{
    std::lock_guard lock(g_trapMutex);
    auto it = g_trapped.find(m_display);
    if (it != g_trapped.end() && --it->second.traps <= 0)
        g_trapped.erase(it);
}

// Returns and clears the count; errors for requests not yet flushed are not in it, which is why
// callers XSync or wait for a reply first.
int ErrorTrap::TakeErrors()
{
    std::lock_guard lock(g_trapMutex);
    Trapped& trapped = g_trapped[m_display];
    const int taken = trapped.errors;
    trapped.errors = 0;
    return taken;
}

// ---- Shared image -----------------------------------------------------------

SharedImage::SharedImage(::Display* display) : m_display(display)
{
    // A null address marks no attached segment; ReleaseSegment and EnsureSegment rely on it.
    m_shmInfo.shmid = -1;
    m_shmInfo.shmaddr = nullptr;
    m_useShm = XShmQueryExtension(display) == True;
}

SharedImage::~SharedImage()
{
    if (m_image)
        XDestroyImage(m_image); // for a MIT-SHM image only the header
    ReleaseSegment();
}

// XSync makes sure the server has let go of the segment before it is unmapped here; capacity 0
// makes the next EnsureSegment attach anew.
void SharedImage::ReleaseSegment()
{
    if (m_shmInfo.shmaddr) {
        XShmDetach(m_display, &m_shmInfo);
        XSync(m_display, False);
        shmdt(m_shmInfo.shmaddr);
    }
    m_shmInfo.shmaddr = nullptr;
    m_shmInfo.shmid = -1;
    m_capacity = 0;
}

namespace {

// A shared-memory segment of `bytes` attached on both sides, or false. The
// segment is marked for removal at once: it goes when both sides let go.
bool AttachSharedSegment(::Display* display, size_t bytes, XShmSegmentInfo& info)
{
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    XShmSegmentInfo attaching{};
    attaching.shmid = id;
    attaching.shmaddr = static_cast<char*>(address);
    attaching.readOnly = False;
    ErrorTrap trap(display);
    const bool attached = XShmAttach(display, &attaching) == True;
    XSync(display, False);
    // Marked for removal only after the server attached it, so it lasts until both sides detach;
    // it is also marked on every failure path, so no segment is left behind.
    shmctl(id, IPC_RMID, nullptr);
    if (!attached || trap.TakeErrors() != 0) {
        shmdt(address);
        return false;
    }
    info = attaching;
    return true;
}

} // namespace

// A segment at least bytes big is reused, so a smaller image keeps the larger segment; a bigger
// one replaces it.
bool SharedImage::EnsureSegment(size_t bytes)
{
    if (m_capacity >= bytes && m_shmInfo.shmaddr)
        return true;
    ReleaseSegment();
    if (!AttachSharedSegment(m_display, bytes, m_shmInfo))
        return false;
    m_capacity = bytes;
    return true;
}

// The shm image header is kept while the size stays the same and pointed at the segment on every
// read. A failed shm read returns false but keeps MIT-SHM; only failing to make the image or the
// segment switches to XGetImage for good, and that path makes a new image every call.
bool SharedImage::Read(int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return false;
    const int screen = DefaultScreen(m_display);
    const Window root = RootWindow(m_display, screen);
    if (m_useShm) {
        if (!m_image || !m_imageIsShm || m_image->width != width || m_image->height != height) {
            if (m_image)
                XDestroyImage(m_image);
            m_image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), DefaultDepth(m_display, screen),
                                      ZPixmap, nullptr, &m_shmInfo, unsigned(width), unsigned(height));
            m_imageIsShm = m_image != nullptr;
        }
        // Sized from the server's row stride, which may include padding, not from width times
        // bytes per pixel.
        const size_t bytes = m_image ? size_t(m_image->bytes_per_line) * size_t(height) : 0;
        if (m_image && EnsureSegment(bytes)) {
            m_image->data = m_shmInfo.shmaddr;
            ErrorTrap trap(m_display);
            const bool read = XShmGetImage(m_display, root, m_image, x, y, AllPlanes) == True;
            XSync(m_display, False);
            if (read && trap.TakeErrors() == 0)
                return true;
            return false;
        }
        // The server cannot share memory with us: read without it from now on.
        if (m_image)
            XDestroyImage(m_image);
        m_image = nullptr;
        m_useShm = false;
    }
    if (m_image)
        XDestroyImage(m_image);
    ErrorTrap trap(m_display);
    m_image = XGetImage(m_display, root, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    m_imageIsShm = false;
    XSync(m_display, False);
    // An image that came with an error is discarded, so the read reports false.
    if (trap.TakeErrors() != 0 && m_image) {
        XDestroyImage(m_image);
        m_image = nullptr;
    }
    return m_image != nullptr;
}

// Null after a failed read or before any read; a shm image's data is the segment, so its contents
// change with the next Read.
const unsigned char* SharedImage::Pixels() const
{
    return m_image ? reinterpret_cast<const unsigned char*>(m_image->data) : nullptr;
}

unsigned char* SharedImage::MutablePixels() { return m_image ? reinterpret_cast<unsigned char*>(m_image->data) : nullptr; }

int SharedImage::RowBytes() const { return m_image ? m_image->bytes_per_line : 0; }

int SharedImage::Depth() const { return m_image ? m_image->depth : 0; }

int SharedImage::BitsPerPixel() const { return m_image ? m_image->bits_per_pixel : 0; }

} // namespace lumora::platform::x11

// ---- Frame reader -----------------------------------------------------------

namespace lumora::platform::x11 {

namespace {

// 0 when no pixmap format lists the depth; Allocate treats that as unusable.
int BitsPerPixelOfDepth(::Display* display, int depth)
{
    int bitsPerPixel = 0;
    int count = 0;
    XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
    for (int i = 0; formats && i < count; ++i) {
        if (formats[i].depth == depth)
            bitsPerPixel = formats[i].bits_per_pixel;
    }
    if (formats)
        XFree(formats);
    return bitsPerPixel;
}

// The area must lie inside the frame, which Read checks before calling; two bytes per pixel are
// assumed.
void ConvertArea565To1555(SharedFrame& frame, const DisplayRect& area)
{
    for (int y = area.y; y < area.y + area.height; ++y)
        Convert565To1555(frame.Pixels() + size_t(y) * frame.RowBytes() + size_t(area.x) * 2, area.width);
}

} // namespace

// MIT-SHM support and depth are decided once here; Allocate can still turn MIT-SHM off later.
FrameReader::FrameReader(::Display* display)
    : m_display(display), m_useShm(XShmQueryExtension(display) == True),
      m_depth(DefaultDepth(display, DefaultScreen(display)))
{
    m_shmInfo.shmid = -1;
    m_shmInfo.shmaddr = nullptr;
}

FrameReader::~FrameReader() { DetachSegment(); }

void FrameReader::DetachSegment()
{
    // The server lets go of the segment; the memory stays mapped for the
    // frames still held (their deleter unmaps it).
    if (m_shmInfo.shmaddr) {
        XShmDetach(m_display, &m_shmInfo);
        XSync(m_display, False);
    }
    m_shmInfo.shmaddr = nullptr;
    m_shmInfo.shmid = -1;
    // Zeroing the spare and the address makes Read use ReadCopied until Allocate attaches a new
    // segment.
    m_spareOffset = m_spareBytes = 0;
}

bool FrameReader::AttachSegment(size_t bytes)
{
    return AttachSharedSegment(m_display, bytes, m_shmInfo);
}

// Each call drops the old segment and frame and builds new ones; frames already handed out stay
// valid. The throwaway shm image only tells the server's row stride and bytes per pixel. Example:
// 1920x1080 with 7680-byte rows gives a frame of 8,294,400 bytes and a spare of 4,147,200 + 8,640
// + 64 = 4,155,904 bytes.
std::shared_ptr<SharedFrame> FrameReader::Allocate(int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    DetachSegment();
    m_frame.reset();
    const int screen = DefaultScreen(m_display);
    if (m_useShm) {
        XShmSegmentInfo unused{};
        XImage* layout = XShmCreateImage(m_display, DefaultVisual(m_display, screen), unsigned(m_depth), ZPixmap,
                                         nullptr, &unused, unsigned(width), unsigned(height));
        if (layout) {
            const int rowBytes = layout->bytes_per_line;
            const int bytesPerPixel = layout->bits_per_pixel / 8;
            XDestroyImage(layout);
            const size_t frameBytes = size_t(rowBytes) * size_t(height);
            // Narrower areas are read whole-width once they cover half the
            // width, so half a frame (plus row padding) holds any of them; a
            // taller one is read in parts.
            const size_t spareBytes = frameBytes / 2 + size_t(height) * 8 + 64;
            if (AttachSegment(frameBytes + spareBytes)) {
                // The deleter unmaps when the last holder of any frame lets go; by then the server
                // has detached and the segment was marked for removal, so it disappears at that
                // point.
                std::shared_ptr<unsigned char> memory(reinterpret_cast<unsigned char*>(m_shmInfo.shmaddr),
                                                      [](unsigned char* address) { shmdt(address); });
                m_spareOffset = frameBytes;
                m_spareBytes = spareBytes;
                m_frame = std::make_shared<SharedFrame>(std::move(memory), width, height, rowBytes, bytesPerPixel);
                return m_frame;
            }
        }
        // The server cannot share memory with us: read without it from now on.
        m_useShm = false;
    }
    // Heap frame sized by the pixmap format of the depth; under 8 bits per pixel there is none.
    const int bitsPerPixel = BitsPerPixelOfDepth(m_display, m_depth);
    if (bitsPerPixel < 8)
        return nullptr;
    m_frame = SharedFrame::Allocate(width, height, bitsPerPixel / 8);
    return m_frame;
}

// Areas outside the frame are refused. The shm path is taken only while a segment is attached, and
// 16-bit pixels are converted after any successful read.
bool FrameReader::Read(const DisplayRect& area, int originX, int originY)
{
    if (!m_frame || area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 ||
        area.x + area.width > m_frame->Width() || area.y + area.height > m_frame->Height())
        return false;
    const bool read = m_useShm && m_shmInfo.shmaddr ? ReadShared(area, originX, originY)
                                                    : ReadCopied(area, originX, originY);
    if (read && m_depth == 16 && m_frame->BytesPerPixel() == 2)
        ConvertArea565To1555(*m_frame, area);
    return read;
}

// A full-width area is read straight into the frame's rows in the segment; a narrower one goes
// into the spare tail in chunks of as many rows as fit, then is copied row by row. Example: a
// spare of 4,155,904 bytes and an image stride of 4000 bytes give chunks of 1038 rows.
bool FrameReader::ReadShared(const DisplayRect& area, int originX, int originY)
{
    const int screen = DefaultScreen(m_display);
    const Window root = RootWindow(m_display, screen);
    SharedFrame& frame = *m_frame;
    const bool inPlace = area.x == 0 && area.width == frame.Width();
    for (int top = area.y; top < area.y + area.height;) {
        // A one-row header only supplies the stride; its height is set to the chunk's rows before
        // the request.
        XImage* image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), unsigned(m_depth), ZPixmap,
                                        nullptr, &m_shmInfo, unsigned(area.width), 1);
        if (!image)
            return false;
        const size_t imageRowBytes = size_t(image->bytes_per_line);
        int rows = area.y + area.height - top;
        if (inPlace) {
            image->data = reinterpret_cast<char*>(frame.Pixels()) + size_t(top) * frame.RowBytes();
        } else {
            rows = std::min<int>(rows, int(m_spareBytes / imageRowBytes));
            image->data = m_shmInfo.shmaddr + m_spareOffset;
        }
        // Reading in place needs the server's stride to equal the frame's, since the rows land
        // directly in the frame.
        if (rows <= 0 || (inPlace && imageRowBytes != size_t(frame.RowBytes()))) {
            XDestroyImage(image);
            return false;
        }
        image->height = rows;
        ErrorTrap trap(m_display);
        // A round trip: the server has written the pixels when it returns.
        const bool read = XShmGetImage(m_display, root, image, originX + area.x, originY + top, AllPlanes) == True;
        if (!read || trap.TakeErrors() != 0) {
            XDestroyImage(image);
            return false;
        }
        if (!inPlace) {
            const size_t bytes = size_t(area.width) * size_t(frame.BytesPerPixel());
            for (int row = 0; row < rows; ++row)
                std::memcpy(frame.Pixels() + size_t(top + row) * frame.RowBytes() + size_t(area.x) * frame.BytesPerPixel(),
                            image->data + size_t(row) * imageRowBytes, bytes);
        }
        XDestroyImage(image); // the header only: the pixels are the segment's
        top += rows;
    }
    return true;
}

// One XGetImage for the whole area, copied row by row with the image's own stride. XGetImage waits
// for its reply, so any error for it has been counted by the time TakeErrors runs.
bool FrameReader::ReadCopied(const DisplayRect& area, int originX, int originY)
{
    SharedFrame& frame = *m_frame;
    ErrorTrap trap(m_display);
    XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), originX + area.x, originY + area.y,
                              unsigned(area.width), unsigned(area.height), AllPlanes, ZPixmap);
    if (!image || trap.TakeErrors() != 0 || image->bits_per_pixel / 8 != frame.BytesPerPixel()) {
        if (image)
            XDestroyImage(image);
        return false;
    }
    const size_t bytes = size_t(area.width) * size_t(frame.BytesPerPixel());
    for (int row = 0; row < area.height; ++row)
        std::memcpy(frame.Pixels() + size_t(area.y + row) * frame.RowBytes() + size_t(area.x) * frame.BytesPerPixel(),
                    image->data + size_t(row) * image->bytes_per_line, bytes);
    XDestroyImage(image);
    return true;
}

} // namespace lumora::platform::x11

/*
 * Exercises the X11 display layer against a private Xvfb server started for each test. A separate
 * Xlib client draws known pixels or changes RandR monitors and modes. The tests then check what
 * the display system, shared-memory images, frame reader, frame streams and input sink report.
 * FrameLog gathers stream callbacks under one mutex and wakes waiters, so each check waits up to
 * kWait for a condition instead of sleeping. Each stream is declared after its FrameLog, so the
 * stream is gone before the log whose address its handler holds.
 */
#include <gtest/gtest.h>
// After gtest: Xlib defines None and Bool as macros.
#include "Platform/Display/X11Support.h"

#include <X11/extensions/Xrandr.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "PrivateXvfb.h"
#include "Platform/Display/Display.h"
#include "Platform/Input/Input.h"

using namespace lumora::platform;
using lumora::test::PrivateXvfb;

namespace {

// Upper bound for every wait on the server or a stream; a wait that reaches it fails its assertion
// instead of hanging the test.
constexpr auto kWait = std::chrono::seconds(20);

// A client connection to the private server.
class Client {
public:
    // display is null when the connection fails, and the destructor then skips closing it.
    explicit Client(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
    ~Client()
    {
        if (display)
            XCloseDisplay(display);
    }
    // Paints a solid rectangle straight onto the root window with a throwaway GC. XSync waits
    // until the server has drawn it, so a read through another connection right after sees the new
    // pixels.
    void Fill(int x, int y, int w, int h, unsigned long pixel)
    {
        Window root = DefaultRootWindow(display);
        GC gc = XCreateGC(display, root, 0, nullptr);
        XSetForeground(display, gc, pixel);
        XFillRectangle(display, root, gc, x, y, unsigned(w), unsigned(h));
        XFreeGC(display, gc);
        XSync(display, False);
    }
    ::Display* display;
};

// Must open a test body that returns void, since GTEST_SKIP and ASSERT_TRUE return from the
// enclosing function. Extra arguments go to PrivateXvfb's constructor; with none the default
// server is used, which the tests below treat as 1024 by 768.
#define START_XVFB(var, ...)                                                                                           \
    if (!PrivateXvfb::Available())                                                                                     \
        GTEST_SKIP() << "Xvfb is not installed";                                                                       \
    PrivateXvfb var{__VA_ARGS__};                                                                                      \
    ASSERT_TRUE(var.Running()) << "Xvfb did not start";

// Frames of a stream, collected until a condition holds.
struct FrameLog {
    // Guards every field below, because the handler runs on the stream's thread while the test
    // reads the fields.
    std::mutex mutex;
    std::condition_variable changed;
    int frames = 0;
    bool stopped = false;
    // Grows across frames until a test clears it, so a wait can find damage that arrived over
    // several callbacks.
    std::vector<DisplayRect> dirty; // of every frame
    // Copy of the latest frame's pixels, rowBytes times height bytes, kept so checks can run after
    // the stream stops.
    std::vector<unsigned char> last;
    int width = 0, height = 0, rowBytes = 0;

    // The returned handler captures this, so the log must outlive the stream it is given to. A
    // Stopped status only sets stopped and never reads frame; any other status counts the frame
    // and copies it. Every call notifies, so WaitFor re-checks its predicate after each callback.
    FrameStream::Handler Handler()
    {
        return [this](FrameStatus status, const DisplayFrame* frame) {
            std::lock_guard lock(mutex);
            if (status == FrameStatus::Stopped) {
                stopped = true;
            } else {
                ++frames;
                dirty.insert(dirty.end(), frame->dirty, frame->dirty + frame->dirtyCount);
                width = frame->width;
                height = frame->height;
                rowBytes = frame->rowBytes;
                last.assign(frame->pixels, frame->pixels + size_t(frame->rowBytes) * frame->height);
            }
            changed.notify_all();
        };
    }
    // The predicate runs with mutex held, so it reads the fields directly and must not lock again;
    // the result is false if it still fails after kWait.
    template <typename Predicate> bool WaitFor(Predicate predicate)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kWait, [&] { return predicate(); });
    }
};

// Rectangles are half-open: a rect at x 600 with width 40 covers x 600 to 639, so 640 is outside.
bool Covers(const std::vector<DisplayRect>& rects, int x, int y)
{
    for (const DisplayRect& r : rects)
        if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height)
            return true;
    return false;
}

} // namespace

TEST(X11Display, SharedSegmentsArePrivateAndRemovedOnceAttached)
{
    START_XVFB(xvfb)
    Client client(xvfb.Name());
    ASSERT_NE(client.display, nullptr);
    // The 8 by 8 read below starts at (8,8), so this 4 by 4 fill at (10,10) sits at row 2, column
    // 2 of the image.
    client.Fill(10, 10, 4, 4, 0x00A0B0C0);
    x11::SharedImage image(client.display);
    ASSERT_TRUE(image.UsesSharedMemory());
    // The first Read is what makes the server attach the segment; the permission and removal
    // checks below only hold after it.
    ASSERT_TRUE(image.Read(8, 8, 8, 8));
    ASSERT_TRUE(image.UsesSharedMemory()) << "the server attached the segment";
    shmid_ds state{};
    ASSERT_EQ(shmctl(image.SegmentId(), IPC_STAT, &state), 0);
    // The segment is readable and writable by its owner only.
    EXPECT_EQ(state.shm_perm.mode & 0777, 0600u);
    // SHM_DEST means the segment is already marked for removal and disappears when the last
    // process detaches it.
    EXPECT_NE(state.shm_perm.mode & SHM_DEST, 0u) << "removed right after attaching";
    // Row 2, column 2 at 4 bytes per pixel is screen pixel (10,10). The pixel's bytes arrive
    // lowest first, so 0x00A0B0C0 reads C0, B0, A0.
    const unsigned char* pixel = image.Pixels() + 2 * image.RowBytes() + 2 * 4;
    EXPECT_EQ(pixel[0], 0xC0);
    EXPECT_EQ(pixel[1], 0xB0);
    EXPECT_EQ(pixel[2], 0xA0);
}

TEST(X11Display, WithoutSharedMemoryReadsFallBackToGetImage)
{
    // The fourth option turns MIT-SHM off on the server, so SharedImage and the display system
    // must both take the XGetImage path.
    START_XVFB(xvfb, PrivateXvfb::Options{640, 480, 24, false})
    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    Client client(xvfb.Name());
    client.Fill(100, 50, 20, 10, 0x00123456);
    x11::SharedImage image(client.display);
    EXPECT_FALSE(image.UsesSharedMemory());
    const DisplayId id = system->ActiveDisplays().front();
    std::vector<unsigned char> out(20 * 10 * 4);
    // A row stride of 80 is 20 pixels times 4 bytes, so out holds the 20 by 10 area packed with no
    // gaps.
    ASSERT_TRUE(system->ReadRect(id, {100, 50, 20, 10}, out.data(), 80));
    EXPECT_EQ(out[0], 0x56);
    EXPECT_EQ(out[1], 0x34);
    EXPECT_EQ(out[2], 0x12);
    // Byte 2 of the last pixel, the area's bottom-right corner, also carries the fill, so the
    // whole rectangle was read and not just its first row.
    EXPECT_EQ(out[out.size() - 2], 0x12);
    FrameLog log;
    auto stream = system->CreateFrameStream(id, log.Handler());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Start());
    ASSERT_TRUE(log.WaitFor([&] { return log.frames > 0; }));
    stream->Stop();
    std::lock_guard lock(log.mutex);
    // Screen pixel (100,50) in the last streamed frame, found with the frame's own rowBytes.
    EXPECT_EQ(log.last[size_t(50) * log.rowBytes + 100 * 4], 0x56) << "stream frames without MIT-SHM";
}

// One depth to try: the server depth, the bits per pixel the system must report, a pixel drawn in
// the server's format, and the value expected back in the engine's format.
struct DepthCase {
    int depth;
    int bitsPerPixel;
    unsigned long serverPixel;
    uint32_t enginePixel;
};

class X11Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(X11Depth, PixelsArriveInTheEnginesFormat)
{
    const DepthCase& c = GetParam();
    START_XVFB(xvfb, PrivateXvfb::Options{320, 240, c.depth, true})
    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    const DisplayId id = system->ActiveDisplays().front();
    DisplayGeometry geometry;
    ASSERT_TRUE(system->Geometry(id, geometry));
    EXPECT_EQ(geometry.bitsPerPixel, c.bitsPerPixel);
    // An 8-bit screen is only checked for its reported bits per pixel; no pixels are read.
    if (c.bitsPerPixel == 8)
        return; // the projection refuses it later; reported as it is
    Client client(xvfb.Name());
    client.Fill(30, 40, 10, 10, c.serverPixel);
    // Bytes per pixel (4 or 2) sets both the row stride ReadRect gets for a one-pixel read and the
    // width copied out of the frame.
    const int bytes = c.bitsPerPixel / 8;
    uint32_t read = 0;
    // (32,42) lies inside the 10 by 10 fill at (30,40). read starts at zero, so its upper bytes
    // stay clear for a 2-byte pixel.
    ASSERT_TRUE(system->ReadRect(id, {32, 42, 1, 1}, &read, bytes));
    EXPECT_EQ(read, c.enginePixel);

    FrameLog log;
    auto stream = system->CreateFrameStream(id, log.Handler());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Start());
    ASSERT_TRUE(log.WaitFor([&] { return log.frames > 0; }));
    stream->Stop();
    std::lock_guard lock(log.mutex);
    // Row stride divided by width, in whole numbers, gives the bytes per pixel the stream chose,
    // which must match the depth's.
    EXPECT_EQ(log.rowBytes / log.width, bytes);
    uint32_t framed = 0;
    std::memcpy(&framed, log.last.data() + size_t(42) * log.rowBytes + 32 * bytes, bytes);
    EXPECT_EQ(framed, c.enginePixel);
}

// Worked 16-bit cases: full red 0xF800 (bits 11 to 15) becomes 0x7C00 (bits 10 to 14). Full green
// 0x07E0 drops the lowest of its six bits and becomes 0x03E0. Blue 0x001F stays as it is. White
// 0xFFFF becomes 0x7FFF with the top bit clear.
INSTANTIATE_TEST_SUITE_P(Depths, X11Depth,
                         ::testing::Values(DepthCase{24, 32, 0x00336699, 0x00336699},
                                           // 5-6-5 red, green, blue and white to x1-5-5-5
                                           DepthCase{16, 16, 0xF800, 0x7C00}, DepthCase{16, 16, 0x07E0, 0x03E0},
                                           DepthCase{16, 16, 0x001F, 0x001F}, DepthCase{16, 16, 0xFFFF, 0x7FFF},
                                           DepthCase{8, 8, 0, 0}));

TEST(X11Display, StreamReportsDamageRelativeToTheMonitor)
{
    START_XVFB(xvfb)
    auto system = OpenX11DisplaySystem(xvfb.Name());
    Client client(xvfb.Name());
    ASSERT_NE(system, nullptr);
    const DisplayId id = system->ActiveDisplays().front();
    FrameLog log;
    auto stream = system->CreateFrameStream(id, log.Handler());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Start());
    // The first frame covers the whole screen; clearing dirty afterwards leaves only the damage
    // caused by the fill below.
    ASSERT_TRUE(log.WaitFor([&] { return log.frames > 0; })) << "a first whole frame";
    {
        std::lock_guard lock(log.mutex);
        log.dirty.clear();
    }
    client.Fill(600, 400, 40, 30, 0x00FF8000);
    // Waits for both the top-left (600,400) and bottom-right (639,429) pixels of the 40 by 30
    // fill, which may arrive over several frames.
    ASSERT_TRUE(log.WaitFor([&] { return Covers(log.dirty, 600, 400) && Covers(log.dirty, 639, 429); }));
    {
        std::lock_guard lock(log.mutex);
        EXPECT_FALSE(Covers(log.dirty, 10, 10)) << "only the damaged area";
        // Pixel (610,410) lies inside the fill; 0x00FF8000 reads 00, 80, FF, lowest byte first.
        const unsigned char* pixel = log.last.data() + size_t(410) * log.rowBytes + 610 * 4;
        EXPECT_EQ(pixel[0], 0x00);
        EXPECT_EQ(pixel[1], 0x80);
        EXPECT_EQ(pixel[2], 0xFF);
    }
    stream->Stop();
    const int frames = log.frames;
    client.Fill(0, 0, 50, 50, 0x00FFFFFF);
    // Gives a stream that kept running time to deliver a frame for the 50 by 50 fill, so an
    // unchanged count shows that Stop ended delivery.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::lock_guard lock(log.mutex);
    EXPECT_EQ(log.frames, frames) << "no frame after Stop";
}

// A change in one area of the screen updates exactly that area of the
// stream's shared frame. Marks written into the frame elsewhere stand for
// what was there before: they stay, so nothing else was read again. A narrow
// area is read on its own (marks beside it in its rows stay); an area
// covering at least half the width is read as whole rows, so its marks lie
// in other rows.
struct SharedFrameCase {
    const char* name;
    DisplayRect change;
    // Pixels, as (x, y), that the test overwrites in the shared frame before the change; each lies
    // outside the change.
    std::vector<std::pair<int, int>> marks;
};

class X11SharedFrame : public ::testing::TestWithParam<SharedFrameCase> {};

TEST_P(X11SharedFrame, AChangeUpdatesOnlyItsAreaOfTheSharedFrame)
{
    const SharedFrameCase& c = GetParam();
    START_XVFB(xvfb)
    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    Client client(xvfb.Name());
    ASSERT_NE(client.display, nullptr);
    XWarpPointer(client.display, 0, DefaultRootWindow(client.display), 0, 0, 0, 0, 1020, 764); // out of the way
    // The whole screen starts in one colour, so byte 0 of the first frame shows whether it holds
    // the screen's picture.
    client.Fill(0, 0, 1024, 768, 0x00204060);
    std::shared_ptr<const SharedFrame> shared;
    FrameLog log;
    FrameStream::Handler inner = log.Handler();
    auto stream = system->CreateFrameStream(system->ActiveDisplays().front(),
                                            [&](FrameStatus status, const DisplayFrame* frame) {
                                                if (frame) {
                                                    std::lock_guard lock(log.mutex);
                                                    shared = frame->shared;
                                                }
                                                inner(status, frame);
                                            });
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Start());
    // Waits until the first frame's damage reaches both corners, (0,0) and (1023,767), so shared
    // holds the whole picture.
    ASSERT_TRUE(log.WaitFor([&] { return shared && Covers(log.dirty, 0, 0) && Covers(log.dirty, 1023, 767); }));
    {
        std::lock_guard lock(log.mutex);
        // 0x60 is the low byte of the fill 0x00204060.
        ASSERT_EQ(log.last[0], 0x60) << "the first frame holds the screen's picture";
    }

    constexpr uint32_t kMark = 0xA5C3E1F0;
    const int rowBytes = shared->RowBytes();
    std::vector<unsigned char> before(shared->Size());
    {
        std::lock_guard lock(log.mutex);
        // The frame's own lock keeps the stream from writing while marks are placed and the
        // snapshot is taken; log.mutex keeps dirty still while it is cleared.
        auto frameLock = shared->Lock();
        for (auto [x, y] : c.marks)
            std::memcpy(shared->Pixels() + size_t(y) * rowBytes + size_t(x) * 4, &kMark, 4);
        std::memcpy(before.data(), shared->Pixels(), before.size());
        log.dirty.clear();
    }
    const DisplayRect& r = c.change;
    client.Fill(r.x, r.y, r.width, r.height, 0x00FF8000);
    // The same corner check as before, using the change's last pixel, for example (639,429) in the
    // narrow case.
    ASSERT_TRUE(log.WaitFor([&] { return Covers(log.dirty, r.x, r.y) && Covers(log.dirty, r.x + r.width - 1, r.y + r.height - 1); }));
    stream->Stop();

    std::vector<unsigned char> after(shared->Size());
    // Copies all 768 rows at 4 bytes per pixel with the frame's own stride, so before and after
    // line up byte for byte; the result is the number of rows copied.
    ASSERT_EQ(shared->CopyOut({0, 0, 1024, 768}, 4, after.data(), rowBytes), 768);
    EXPECT_EQ(shared->Width(), 1024) << "the same frame, updated in place";
    int changedOutside = 0, staleInside = 0;
    for (int y = 0; y < 768; ++y)
        for (int x = 0; x < 1024; ++x) {
            const size_t at = size_t(y) * rowBytes + size_t(x) * 4;
            uint32_t now = 0;
            std::memcpy(&now, after.data() + at, 4);
            // Inside the change only the colour bits must equal the fill; outside it, every pixel,
            // marks included, must equal the snapshot.
            if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height)
                staleInside += (now & 0xFFFFFF) != 0xFF8000;
            else
                changedOutside += std::memcmp(after.data() + at, before.data() + at, 4) != 0;
        }
    EXPECT_EQ(staleInside, 0) << "the changed area holds the server's new pixels";
    EXPECT_EQ(changedOutside, 0) << "nothing outside it was touched";
}

// Narrow {600,400,40,30}: marks (10,410) and (700,429) share its rows but not its columns, and
// (610,100) shares its columns but not its rows. Wide {0,100,900,20} spans at least half of 1024,
// so rows 100 to 119 are read whole, and its marks sit in rows 99, 120 and 700.
INSTANTIATE_TEST_SUITE_P(Areas, X11SharedFrame,
                         ::testing::Values(SharedFrameCase{"narrow", {600, 400, 40, 30}, {{10, 410}, {700, 429}, {610, 100}}},
                                           SharedFrameCase{"wide", {0, 100, 900, 20}, {{950, 99}, {10, 120}, {500, 700}}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The reader brings exactly the areas asked for up to date, with and
// without MIT-SHM, and fails (instead of leaving stale pixels unnoticed) for
// an area beyond the screen.
class X11FrameReader : public ::testing::TestWithParam<bool> {};

TEST_P(X11FrameReader, ReadsTheAreasAskedForAndNothingElse)
{
    const bool sharedMemory = GetParam();
    // The fourth option follows the parameter, so the same checks cover the shared-memory reader
    // and the XGetImage reader.
    START_XVFB(xvfb, PrivateXvfb::Options{320, 240, 24, sharedMemory})
    Client client(xvfb.Name());
    ASSERT_NE(client.display, nullptr);
    client.Fill(0, 0, 320, 240, 0x00112233);
    x11::FrameReader reader(client.display);
    auto frame = reader.Allocate(320, 240);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(reader.UsesSharedMemory(), sharedMemory);
    ASSERT_EQ(frame->BytesPerPixel(), 4);
    auto lock = frame->Lock();
    // 0xEE in every byte marks each pixel as not yet read; a pixel must stay 0xEEEEEEEE until an
    // area covering it has been read.
    std::memset(frame->Pixels(), 0xEE, frame->Size());
    std::vector<DisplayRect> read;
    for (const DisplayRect& area : {DisplayRect{0, 10, 320, 5},      // whole rows, in place
                                    DisplayRect{100, 50, 20, 10},    // narrow
                                    DisplayRect{1, 100, 318, 140}}) { // wider than the spare room: in parts
        // Reads the areas one at a time. After each read, the full-frame scan checks that exactly
        // the union of the areas read so far holds the fill.
        ASSERT_TRUE(reader.Read(area, 0, 0));
        read.push_back(area);
        int wrong = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                uint32_t pixel = 0;
                std::memcpy(&pixel, frame->Pixels() + size_t(y) * frame->RowBytes() + size_t(x) * 4, 4);
                wrong += pixel != (Covers(read, x, y) ? 0x00112233u : 0xEEEEEEEEu);
            }
        EXPECT_EQ(wrong, 0) << area.x << "," << area.y;
    }
    // Two reads that must fail: one with a nonzero second argument on a full 320-pixel row, and
    // one whose x plus width, 340, passes the 320-wide frame.
    EXPECT_FALSE(reader.Read({0, 0, 320, 1}, 10, 0)) << "beyond the screen";
    EXPECT_FALSE(reader.Read({300, 0, 40, 1}, 0, 0)) << "beyond the frame";
}

// The test names become Shm and GetImage, built as a std::string from the bool parameter.
INSTANTIATE_TEST_SUITE_P(SharedMemory, X11FrameReader, ::testing::Values(true, false), // Xlib took Bool
                         [](const auto& info) { return std::string(info.param ? "Shm" : "GetImage"); });

TEST(X11Display, MonitorsKeepTheirIdsWhenAnotherIsDeleted)
{
    START_XVFB(xvfb, PrivateXvfb::Options{1600, 600, 24, true})
    Client client(xvfb.Name());
    ASSERT_NE(client.display, nullptr);
    const Window root = DefaultRootWindow(client.display);
    const Atom left = XInternAtom(client.display, "LUMORA-LEFT", False);
    const Atom right = XInternAtom(client.display, "LUMORA-RIGHT", False);
    // Two monitors, each 800 wide, side by side on the 1600 by 600 screen and named by atoms; the
    // right one is primary.
    for (auto [name, x, primary] : {std::tuple{left, 0, false}, std::tuple{right, 800, true}}) {
        // Allocated with zero outputs, the monitor is tied to no output; it is freed once
        // XRRSetMonitor has sent it.
        XRRMonitorInfo* monitor = XRRAllocateMonitor(client.display, 0);
        monitor->name = name;
        monitor->primary = primary;
        monitor->automatic = False;
        monitor->x = x;
        monitor->y = 0;
        monitor->width = 800;
        monitor->height = 600;
        monitor->mwidth = 200;
        monitor->mheight = 150;
        XRRSetMonitor(client.display, root, monitor);
        XRRFreeMonitors(monitor);
    }
    // XSync makes both monitors exist on the server before the display system opens and lists
    // them.
    XSync(client.display, False);

    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    std::vector<DisplayId> ids = system->ActiveDisplays();
    // The display ids are the monitors' name atoms, so the test finds them by converting the atoms
    // it created.
    ASSERT_TRUE(std::find(ids.begin(), ids.end(), DisplayId(left)) != ids.end());
    ASSERT_TRUE(std::find(ids.begin(), ids.end(), DisplayId(right)) != ids.end());
    DisplayGeometry geometry;
    ASSERT_TRUE(system->Geometry(right, geometry));
    EXPECT_EQ(geometry.x, 800);
    EXPECT_EQ(geometry.width, 800);
    EXPECT_TRUE(geometry.main) << "the primary monitor";
    ASSERT_TRUE(system->Geometry(left, geometry));
    EXPECT_EQ(geometry.x, 0);
    EXPECT_FALSE(geometry.main);

    // Deleting the left monitor must not renumber the right one: it is still found by the same
    // atom and keeps x 800.
    XRRDeleteMonitor(client.display, root, left);
    XSync(client.display, False);
    ids = system->ActiveDisplays();
    EXPECT_TRUE(std::find(ids.begin(), ids.end(), DisplayId(left)) == ids.end());
    ASSERT_TRUE(system->Geometry(right, geometry)) << "the other keeps its id";
    EXPECT_EQ(geometry.x, 800);
}

TEST(X11Display, ModeChangeSendsReconfigurationNotices)
{
    START_XVFB(xvfb)
    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<DisplayId, uint32_t>> notices;
    // Registration returns a nonzero token that is used below to remove the handler. notices is
    // guarded by mutex because the test waits for the handler's calls through a condition
    // variable.
    const int token = system->AddReconfigurationHandler([&](DisplayId display, uint32_t flags) {
        std::lock_guard lock(mutex);
        notices.emplace_back(display, flags);
        changed.notify_all();
    });
    ASSERT_NE(token, 0);
    const DisplayId id = system->ActiveDisplays().front();

    Client client(xvfb.Name());
    const Window root = DefaultRootWindow(client.display);
    XRRScreenResources* resources = XRRGetScreenResources(client.display, root);
    ASSERT_NE(resources, nullptr);
    ASSERT_GT(resources->noutput, 0);
    ASSERT_GT(resources->ncrtc, 0);
    XRRModeInfo mode{};
    char name[] = "800x600_lumora";
    mode.width = 800;
    mode.height = 600;
    // With hTotal 800 and vTotal 600, a dot clock of 28,800,000 divided by 480,000 gives 60
    // refreshes a second.
    mode.dotClock = 800 * 600 * 60;
    mode.hTotal = 800;
    mode.vTotal = 600;
    mode.name = name;
    // sizeof counts the terminating null, so one is taken off.
    mode.nameLength = sizeof name - 1;
    const RRMode added = XRRCreateMode(client.display, root, &mode);
    const RROutput output = resources->outputs[0];
    XRRAddOutputMode(client.display, output, added);
    RROutput outputs[] = {output};
    // Puts the first CRTC on the new mode with only the first output, a RandR change the display
    // system must notice.
    const Status status = XRRSetCrtcConfig(client.display, resources, resources->crtcs[0], CurrentTime, 0, 0, added,
                                           RR_Rotate_0, outputs, 1);
    XRRFreeScreenResources(resources);
    XSync(client.display, False);
    ASSERT_EQ(status, RRSetConfigSuccess);

    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, kWait, [&] { return !notices.empty(); }));
        // Every notice must carry flags, and the notice for the display picked before the change
        // must include the mode-set flag.
        for (const auto& [display, flags] : notices) {
            EXPECT_NE(flags, 0u);
            if (display == id) {
                EXPECT_NE(flags & kDisplaySetModeFlag, 0u);
            }
        }
    }
    DisplayGeometry geometry;
    // The first display now reports the new mode's width of 800.
    ASSERT_TRUE(system->Geometry(system->ActiveDisplays().front(), geometry));
    EXPECT_EQ(geometry.width, 800);
    system->RemoveReconfigurationHandler(token);
}

TEST(X11Display, CursorImageSerialAndPosition)
{
    START_XVFB(xvfb)
    auto system = OpenX11DisplaySystem(xvfb.Name());
    ASSERT_NE(system, nullptr);
    Client client(xvfb.Name());
    // With no source window and the root as destination, the pointer moves to absolute (123,234);
    // XSync makes the move happen before the query.
    XWarpPointer(client.display, 0, DefaultRootWindow(client.display), 0, 0, 0, 0, 123, 234);
    XSync(client.display, False);
    int x = 0, y = 0;
    ASSERT_TRUE(system->CursorPosition(x, y));
    EXPECT_EQ(x, 123);
    EXPECT_EQ(y, 234);
    CursorImage image;
    ASSERT_TRUE(system->GetCursorImage(image));
    EXPECT_GT(image.width, 0);
    // pixels holds exactly rowBytes times height bytes.
    EXPECT_EQ(image.pixels.size(), size_t(image.rowBytes) * image.height);
    // Two reads with no change of shape in between must return the same serial.
    EXPECT_EQ(system->CursorSerial(), system->CursorSerial()) << "unchanged shape, same serial";
}

// $DISPLAY for one scope (the input sink opens the display it names); set
// before any thread of the test runs.
class ScopedDisplayVariable {
public:
    explicit ScopedDisplayVariable(const std::string& name)
    {
        // Only a set variable is remembered.
        if (const char* before = getenv("DISPLAY"))
            m_before = before;
        setenv("DISPLAY", name.c_str(), 1);
    }
    ~ScopedDisplayVariable()
    {
        // A previous value that was unset or empty leaves DISPLAY unset afterwards.
        if (m_before.empty())
            unsetenv("DISPLAY");
        else
            setenv("DISPLAY", m_before.c_str(), 1);
    }

private:
    std::string m_before;
};

// A logout ends the X server under every user of the display at once. Xlib's
// default would end this whole process from whichever thread noticed first;
// here each user stops, its calls fail, and closing them afterwards is safe.
TEST(X11Display, UsersStopWhenTheServerEnds)
{
    if (!PrivateXvfb::Available())
        GTEST_SKIP() << "Xvfb is not installed";
    // Held in a unique_ptr so the server can be ended partway through the test.
    auto xvfb = std::make_unique<PrivateXvfb>();
    ASSERT_TRUE(xvfb->Running()) << "Xvfb did not start";
    ScopedDisplayVariable variable(xvfb->Name());
    auto input = OpenXTestInputSink();
    ASSERT_NE(input, nullptr);
    auto system = OpenX11DisplaySystem(xvfb->Name());
    ASSERT_NE(system, nullptr);
    const DisplayId id = system->ActiveDisplays().front();
    // An empty handler is enough, since registering one is what makes the reconfiguration watcher
    // run, and that watcher must also stop when the server ends.
    const int token = system->AddReconfigurationHandler([](DisplayId, uint32_t) {});
    ASSERT_NE(token, 0) << "the reconfiguration watcher runs";
    FrameLog log;
    auto stream = system->CreateFrameStream(id, log.Handler());
    ASSERT_NE(stream, nullptr);
    ASSERT_TRUE(stream->Start());
    // The stream must already be delivering frames, so the Stopped below comes from losing the
    // server.
    ASSERT_TRUE(log.WaitFor([&] { return log.frames > 0; }));

    xvfb.reset(); // the server ends and is reaped

    // Stopped arrives through the same handler. After it, each query below must fail or give its
    // empty value: no displays, a scale of 1, no stream, and a main screen of width 0.
    EXPECT_TRUE(log.WaitFor([&] { return log.stopped; })) << "the frame stream reports Stopped";
    EXPECT_TRUE(system->ActiveDisplays().empty());
    DisplayGeometry geometry;
    EXPECT_FALSE(system->Geometry(id, geometry));
    DisplayMode mode;
    EXPECT_FALSE(system->CurrentMode(id, mode));
    int x = 0, y = 0;
    EXPECT_FALSE(system->CursorPosition(x, y));
    CursorImage cursor;
    EXPECT_FALSE(system->GetCursorImage(cursor));
    EXPECT_EQ(system->ScaleFactor(), 1);
    uint32_t pixel = 0;
    EXPECT_FALSE(system->ReadRect(id, {0, 0, 1, 1}, &pixel, 4));
    EXPECT_EQ(system->CreateFrameStream(id, [](FrameStatus, const DisplayFrame*) {}), nullptr);
    InputEvent move;
    move.x = 5;
    move.y = 5;
    EXPECT_FALSE(input->Post(move));
    EXPECT_EQ(input->MainScreen().width, 0);
    EXPECT_FALSE(input->PostKey(KeyEvent{kKeyCodePageDown, true}));

    // Closing everything after the server is gone must return. The handler is removed first, then
    // stream, system and input are closed, all while DISPLAY still names the ended server.
    system->RemoveReconfigurationHandler(token);
    stream.reset();
    system.reset();
    input.reset();
}

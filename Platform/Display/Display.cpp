/*
 * Provides the DisplaySystem defaults, a shared frame buffer, and an in-memory fake display system
 * that tests drive. CurrentDisplaySystem returns a system installed for tests, or else a default
 * opened once: X11 when it opens, otherwise a system with no displays. A SharedFrame owns a pixel
 * buffer and a mutex; writers change pixels under Lock, and readers copy rectangles out with
 * CopyOut. In the fake, each display's Screen holds its mode, geometry and SharedFrame. Streams
 * register with the system when created and detach when destroyed. Damage and StopStreams call
 * stream handlers on the caller's thread after dropping the system's lock, one call at a time per
 * stream.
 */
#include "Platform/Display/Display.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumora::platform {

namespace {

// This is the fallback when X11 does not open: it lists no displays, and every mode query fails.
class NoDisplays final : public DisplaySystem {
public:
    std::vector<DisplayId> ActiveDisplays() override { return {}; }
    bool CurrentMode(DisplayId, DisplayMode&) override { return false; }
};

std::atomic<DisplaySystem*> g_installedDisplay{nullptr};

DisplaySystem& DefaultDisplaySystem()
{
    // Opened once, kept for the life of the process.
    static DisplaySystem* system = [] {
        std::unique_ptr<DisplaySystem> x11 = OpenX11DisplaySystem();
        return x11 ? x11.release() : static_cast<DisplaySystem*>(new NoDisplays);
    }();
    return *system;
}

} // namespace

SharedFrame::SharedFrame(std::shared_ptr<unsigned char> memory, int width, int height, int rowBytes, int bytesPerPixel)
    : m_memory(std::move(memory)), m_width(width), m_height(height), m_rowBytes(rowBytes), m_bytesPerPixel(bytesPerPixel)
{
}

std::shared_ptr<SharedFrame> SharedFrame::Allocate(int width, int height, int bytesPerPixel)
{
    // Negative sizes become 0, and a pixel size below 1 counts as 1 for the row stride. For
    // example, 100x50 at 4 bytes gives rowBytes 400 and 20000 bytes. The pixel size is stored
    // unclamped.
    width = std::max(0, width);
    height = std::max(0, height);
    const int rowBytes = width * std::max(1, bytesPerPixel);
    // At least one byte is allocated, so a 0x0 frame still has a buffer. The trailing ()
    // zero-fills the buffer, and the array deleter matches new[].
    std::shared_ptr<unsigned char> memory(new unsigned char[std::max<size_t>(1, size_t(rowBytes) * height)](),
                                          std::default_delete<unsigned char[]>());
    return std::make_shared<SharedFrame>(std::move(memory), width, height, rowBytes, bytesPerPixel);
}

int SharedFrame::CopyOut(const DisplayRect& rect, int bytesPerPixel, void* destination, int rowBytes) const
{
    // Pixels are never converted; the caller's pixel size must equal the frame's.
    if (!destination || bytesPerPixel != m_bytesPerPixel || bytesPerPixel <= 0)
        return 0;
    // Clipping is done in 64 bits. For example, on a 100x100 frame the rect {90,-5,20,10} gives
    // left 90, top 0, right 100 and bottom 5, so 5 rows of 10 pixels are copied.
    const int64_t left = std::max<int64_t>(rect.x, 0), top = std::max<int64_t>(rect.y, 0);
    const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, m_width);
    const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, m_height);
    if (right <= left || bottom <= top)
        return 0;
    // `destination` stands for the rect's top-left pixel, so clipped-off rows and columns are
    // skipped there as well. In the example, `out` starts (0-(-5)) = 5 rows down.
    auto* out = static_cast<unsigned char*>(destination) + (top - rect.y) * rowBytes + (left - rect.x) * bytesPerPixel;
    std::lock_guard lock(m_mutex);
    const unsigned char* in = m_memory.get() + top * m_rowBytes + left * bytesPerPixel;
    for (int64_t row = top; row < bottom; ++row, out += rowBytes, in += m_rowBytes)
        std::memcpy(out, in, size_t(right - left) * bytesPerPixel);
    return int(bottom - top);
}

DisplaySystem::~DisplaySystem() = default;
FrameStream::~FrameStream() = default;

// This default takes the size and depth from CurrentMode, leaves the origin at 0, and marks a
// display as main when it comes first in ActiveDisplays.
bool DisplaySystem::Geometry(DisplayId display, DisplayGeometry& geometry)
{
    DisplayMode mode;
    if (!CurrentMode(display, mode))
        return false;
    geometry = {};
    geometry.width = mode.width;
    geometry.height = mode.height;
    geometry.bitsPerPixel = BitsPerPixelOf(mode.pixelEncoding);
    std::vector<DisplayId> ids = ActiveDisplays();
    geometry.main = !ids.empty() && ids.front() == display;
    return true;
}

// These are defaults for backends without the feature: token 0 means no notices, streams are null,
// and reads fail.
int DisplaySystem::AddReconfigurationHandler(ReconfigurationHandler) { return 0; }
void DisplaySystem::RemoveReconfigurationHandler(int) {}
std::unique_ptr<FrameStream> DisplaySystem::CreateFrameStream(DisplayId, FrameStream::Handler) { return nullptr; }
bool DisplaySystem::ReadRect(DisplayId, const DisplayRect&, void*, int) { return false; }
bool DisplaySystem::GetCursorImage(CursorImage&) { return false; }
uint64_t DisplaySystem::CursorSerial() { return 0; }
bool DisplaySystem::CursorPosition(int&, int&) { return false; }
bool DisplaySystem::IsCapturedByOtherProcess(DisplayId) { return false; }

int DisplaySystem::ScaleFactor() { return 1; }

int FakeDisplaySystem::ScaleFactor()
{
    std::lock_guard lock(m_mutex);
    return m_scaleFactor;
}

void FakeDisplaySystem::SetScaleFactor(int factor)
{
    std::lock_guard lock(m_mutex);
    m_scaleFactor = factor;
}

int BitsPerPixelOf(const std::string& pixelEncoding)
{
    if (pixelEncoding == kPixelEncoding32Bit)
        return 32;
    if (pixelEncoding == kPixelEncoding16Bit)
        return 16;
    if (pixelEncoding == kPixelEncoding8Bit)
        return 8;
    return 0;
}

// ---- The fake ---------------------------------------------------------------

namespace {

// This is the reverse of BitsPerPixelOf. Any other depth gives an empty encoding, which
// BitsPerPixelOf maps back to 0.
const char* EncodingOf(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 32: return kPixelEncoding32Bit;
    case 16: return kPixelEncoding16Bit;
    case 8: return kPixelEncoding8Bit;
    default: return "";
    }
}

// The state is held by shared_ptr, so Damage and StopStreams can keep using it after releasing the
// system's lock, even if the Stream is destroyed in between. Stop clears `running` under
// `delivery`, so no handler call starts after Stop returns.
struct FakeStreamState {
    std::mutex delivery; // held while the handler runs
    FrameStream::Handler handler;
    DisplayId display = 0;
    // Start sets this and Stop clears it; handlers are called only while it is set.
    bool running = false;
    // StopStreams sets this, and after that Start always fails.
    bool stopped = false;
};

} // namespace

class FakeDisplaySystem::Stream final : public FrameStream {
public:
    Stream(FakeDisplaySystem* owner, std::shared_ptr<FakeStreamState> state) : m_owner(owner), m_state(std::move(state)) {}
    ~Stream() override
    {
        // Stop comes first: it waits on `delivery` for a running handler, and only then does
        // Detach remove the stream from the system's list.
        Stop();
        m_owner->Detach(this);
    }
    bool Start() override
    {
        std::lock_guard lock(m_state->delivery);
        if (m_state->stopped)
            return false;
        m_state->running = true;
        return true;
    }
    void Stop() override
    {
        std::lock_guard lock(m_state->delivery);
        m_state->running = false;
    }
    const std::shared_ptr<FakeStreamState>& State() const { return m_state; }

private:
    FakeDisplaySystem* m_owner;
    std::shared_ptr<FakeStreamState> m_state;
};

void FakeDisplaySystem::SetDisplay(DisplayId display, const DisplayMode& mode)
{
    DisplayGeometry geometry;
    geometry.width = mode.width;
    geometry.height = mode.height;
    geometry.bitsPerPixel = BitsPerPixelOf(mode.pixelEncoding);
    std::lock_guard lock(m_mutex);
    // operator[] adds a display that is new. explicitMain false lets Geometry report the lowest id
    // as main.
    Screen& screen = m_displays[display];
    screen.geometry = geometry;
    screen.mode = mode;
    screen.explicitMain = false;
    // A new frame: streams hand it on from their next frame, readers keep
    // the old one until then.
    screen.frame = SharedFrame::Allocate(mode.width, mode.height, std::max(1, geometry.bitsPerPixel / 8));
}

void FakeDisplaySystem::SetGeometry(DisplayId display, const DisplayGeometry& geometry)
{
    std::lock_guard lock(m_mutex);
    Screen& screen = m_displays[display];
    screen.geometry = geometry;
    // The mode is rebuilt from the geometry. explicitMain true makes Geometry report geometry.main
    // exactly as given.
    screen.mode = {geometry.width, geometry.height, EncodingOf(geometry.bitsPerPixel)};
    screen.explicitMain = true;
    screen.frame = SharedFrame::Allocate(geometry.width, geometry.height, std::max(1, geometry.bitsPerPixel / 8));
}

void FakeDisplaySystem::RemoveDisplay(DisplayId display)
{
    std::lock_guard lock(m_mutex);
    m_displays.erase(display);
}

void FakeDisplaySystem::Fill(DisplayId display, const DisplayRect& rect, uint32_t pixel)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found == m_displays.end())
        return;
    SharedFrame& frame = *found->second.frame;
    const int bytes = frame.BytesPerPixel();
    // The rect is clipped to the frame. For example, {-2,0,5,1} on a frame of width 10 fills x 0
    // to 2.
    const int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    const int x1 = std::min(frame.Width(), rect.x + rect.width);
    const int y1 = std::min(frame.Height(), rect.y + rect.height);
    // The frame's lock keeps CopyOut readers from seeing a half-filled rectangle.
    auto frameLock = frame.Lock();
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            std::memcpy(frame.Pixels() + static_cast<size_t>(y) * frame.RowBytes() + size_t(x) * bytes, &pixel, bytes);
}

void FakeDisplaySystem::Damage(DisplayId display, const std::vector<DisplayRect>& dirty)
{
    // The display's own frame buffer is the frame, delivered on this thread.
    DisplayFrame frame;
    // The targets are collected under m_mutex and called after it is released.
    std::vector<std::shared_ptr<FakeStreamState>> targets;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_displays.find(display);
        if (found == m_displays.end())
            return;
        frame.shared = found->second.frame;
        for (Stream* stream : m_streams)
            if (stream->State()->display == display)
                targets.push_back(stream->State());
    }
    // frame.shared keeps this buffer alive even if SetDisplay replaces the display's frame
    // meanwhile.
    frame.pixels = frame.shared->Pixels();
    frame.width = frame.shared->Width();
    frame.height = frame.shared->Height();
    frame.rowBytes = frame.shared->RowBytes();
    // These point into the caller's vector and stay valid only during the handler call.
    frame.dirty = dirty.data();
    frame.dirtyCount = dirty.size();
    // Delivered without the system's lock, so a handler may call back in.
    for (const auto& state : targets) {
        // The delivery mutex orders this call with Start, Stop and other deliveries. A stream
        // stopped since it was collected is skipped.
        std::lock_guard lock(state->delivery);
        if (state->running)
            state->handler(FrameStatus::Complete, &frame);
    }
}

void FakeDisplaySystem::StopStreams(DisplayId display)
{
    std::vector<std::shared_ptr<FakeStreamState>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (Stream* stream : m_streams)
            if (stream->State()->display == display)
                targets.push_back(stream->State());
    }
    for (const auto& state : targets) {
        std::lock_guard lock(state->delivery);
        // Only running streams get the Stopped call, but every matching stream is marked stopped,
        // so a later Start fails.
        if (state->running)
            state->handler(FrameStatus::Stopped, nullptr);
        state->running = false;
        state->stopped = true;
    }
}

void FakeDisplaySystem::FailStreamCreation(bool fail)
{
    std::lock_guard lock(m_mutex);
    m_failStreams = fail;
}

void FakeDisplaySystem::SetCaptured(DisplayId display, bool captured)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found != m_displays.end())
        found->second.captured = captured;
}

void FakeDisplaySystem::NotifyReconfiguration(DisplayId display, uint32_t flags)
{
    // Handlers run on a copy without the lock, so a handler removed during the loop still gets
    // this notice.
    std::map<int, ReconfigurationHandler> handlers;
    {
        std::lock_guard lock(m_mutex);
        handlers = m_handlers;
    }
    for (auto& entry : handlers)
        entry.second(display, flags);
}

void FakeDisplaySystem::SetCursor(const CursorImage& image, uint64_t serial)
{
    std::lock_guard lock(m_mutex);
    m_cursor = image;
    m_cursorSerial = serial;
}

void FakeDisplaySystem::SetCursorPosition(int x, int y)
{
    std::lock_guard lock(m_mutex);
    m_cursorX = x;
    m_cursorY = y;
}

std::vector<unsigned char> FakeDisplaySystem::FrameBuffer(DisplayId display, int* rowBytes)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found == m_displays.end())
        return {};
    const SharedFrame& frame = *found->second.frame;
    if (rowBytes)
        *rowBytes = frame.RowBytes();
    std::vector<unsigned char> pixels(frame.Size());
    // The copy uses the frame's own pixel size and stride, so the vector holds exactly the frame's
    // bytes (RowBytes × Height).
    frame.CopyOut({0, 0, frame.Width(), frame.Height()}, frame.BytesPerPixel(), pixels.data(), frame.RowBytes());
    return pixels;
}

int FakeDisplaySystem::StreamsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_streamsCreated;
}

std::vector<DisplayId> FakeDisplaySystem::ActiveDisplays()
{
    std::lock_guard lock(m_mutex);
    // The map keeps ids ascending, so the lowest id comes first.
    std::vector<DisplayId> ids;
    for (const auto& entry : m_displays)
        ids.push_back(entry.first);
    return ids;
}

bool FakeDisplaySystem::CurrentMode(DisplayId display, DisplayMode& mode)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found == m_displays.end())
        return false;
    mode = found->second.mode;
    return true;
}

bool FakeDisplaySystem::Geometry(DisplayId display, DisplayGeometry& geometry)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found == m_displays.end())
        return false;
    geometry = found->second.geometry;
    // Without an explicit geometry, main is the lowest id, the first map entry.
    if (!found->second.explicitMain)
        geometry.main = found == m_displays.begin();
    return true;
}

int FakeDisplaySystem::AddReconfigurationHandler(ReconfigurationHandler handler)
{
    std::lock_guard lock(m_mutex);
    // Tokens start at 1 and only grow, so 0 ("no notices") is never returned.
    m_handlers[m_nextToken] = std::move(handler);
    return m_nextToken++;
}

void FakeDisplaySystem::RemoveReconfigurationHandler(int token)
{
    std::lock_guard lock(m_mutex);
    m_handlers.erase(token);
}

std::unique_ptr<FrameStream> FakeDisplaySystem::CreateFrameStream(DisplayId display, FrameStream::Handler handler)
{
    std::lock_guard lock(m_mutex);
    // The count rises even when creation then fails.
    ++m_streamsCreated;
    // Creation fails when failure was requested, when the display is unknown, or when the handler
    // is empty.
    if (m_failStreams || !m_displays.count(display) || !handler)
        return nullptr;
    auto state = std::make_shared<FakeStreamState>();
    state->handler = std::move(handler);
    state->display = display;
    auto stream = std::make_unique<Stream>(this, state);
    // The list keeps a raw pointer; the Stream's destructor removes it through Detach.
    m_streams.push_back(stream.get());
    return stream;
}

void FakeDisplaySystem::Detach(Stream* stream)
{
    std::lock_guard lock(m_mutex);
    m_streams.erase(std::remove(m_streams.begin(), m_streams.end(), stream), m_streams.end());
}

bool FakeDisplaySystem::ReadRect(DisplayId display, const DisplayRect& rect, void* destination, int rowBytes)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    if (found == m_displays.end() || !destination)
        return false;
    const SharedFrame& frame = *found->second.frame;
    // Unlike CopyOut, this rejects any rect that is not wholly inside the frame, for example
    // {95,0,10,1} on a frame 100 pixels wide.
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + rect.width > frame.Width() ||
        rect.y + rect.height > frame.Height())
        return false;
    // An empty rect succeeds without copying anything.
    if (rect.width > 0 && rect.height > 0)
        frame.CopyOut(rect, frame.BytesPerPixel(), destination, rowBytes);
    return true;
}

bool FakeDisplaySystem::GetCursorImage(CursorImage& image)
{
    std::lock_guard lock(m_mutex);
    // Empty pixels mean that no cursor was set.
    if (m_cursor.pixels.empty())
        return false;
    image = m_cursor;
    return true;
}

uint64_t FakeDisplaySystem::CursorSerial()
{
    std::lock_guard lock(m_mutex);
    return m_cursorSerial;
}

bool FakeDisplaySystem::CursorPosition(int& x, int& y)
{
    std::lock_guard lock(m_mutex);
    x = m_cursorX;
    y = m_cursorY;
    return true;
}

bool FakeDisplaySystem::IsCapturedByOtherProcess(DisplayId display)
{
    std::lock_guard lock(m_mutex);
    auto found = m_displays.find(display);
    // An unknown display counts as not captured.
    return found != m_displays.end() && found->second.captured;
}

DisplaySystem& CurrentDisplaySystem()
{
    DisplaySystem* installed = g_installedDisplay.load(std::memory_order_acquire);
    return installed ? *installed : DefaultDisplaySystem();
}

DisplaySystem* InstallDisplaySystemForTesting(DisplaySystem* system)
{
    // exchange returns the system installed before; nothing checks its users, unlike for clocks.
    return g_installedDisplay.exchange(system, std::memory_order_acq_rel);
}

} // namespace lumora::platform

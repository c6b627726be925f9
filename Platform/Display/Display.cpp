#include "Platform/Display/Display.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace lumora::platform {

namespace {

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

DisplaySystem::~DisplaySystem() = default;
FrameStream::~FrameStream() = default;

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

const char* EncodingOf(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 32: return kPixelEncoding32Bit;
    case 16: return kPixelEncoding16Bit;
    case 8: return kPixelEncoding8Bit;
    default: return "";
    }
}

struct FakeStreamState {
    std::mutex delivery; // held while the handler runs
    FrameStream::Handler handler;
    DisplayId display = 0;
    bool running = false;
    bool stopped = false;
};

} // namespace

class FakeDisplaySystem::Stream final : public FrameStream {
public:
    Stream(FakeDisplaySystem* owner, std::shared_ptr<FakeStreamState> state) : m_owner(owner), m_state(std::move(state)) {}
    ~Stream() override
    {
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
    Screen& screen = m_displays[display];
    screen.geometry = geometry;
    screen.mode = mode;
    screen.explicitMain = false;
    screen.rowBytes = mode.width * std::max(1, geometry.bitsPerPixel / 8);
    screen.pixels.assign(static_cast<size_t>(screen.rowBytes) * std::max(0, mode.height), 0);
}

void FakeDisplaySystem::SetGeometry(DisplayId display, const DisplayGeometry& geometry)
{
    std::lock_guard lock(m_mutex);
    Screen& screen = m_displays[display];
    screen.geometry = geometry;
    screen.mode = {geometry.width, geometry.height, EncodingOf(geometry.bitsPerPixel)};
    screen.explicitMain = true;
    screen.rowBytes = geometry.width * std::max(1, geometry.bitsPerPixel / 8);
    screen.pixels.assign(static_cast<size_t>(screen.rowBytes) * std::max(0, geometry.height), 0);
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
    Screen& screen = found->second;
    const int bytes = std::max(1, screen.geometry.bitsPerPixel / 8);
    const int x0 = std::max(0, rect.x), y0 = std::max(0, rect.y);
    const int x1 = std::min(screen.geometry.width, rect.x + rect.width);
    const int y1 = std::min(screen.geometry.height, rect.y + rect.height);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            std::memcpy(&screen.pixels[static_cast<size_t>(y) * screen.rowBytes + x * bytes], &pixel, bytes);
}

void FakeDisplaySystem::Damage(DisplayId display, const std::vector<DisplayRect>& dirty)
{
    // The frame is a snapshot delivered on this thread; its buffer is kept
    // per thread so a stream of frames does not allocate each time (a nested
    // call, from a handler, takes a buffer of its own).
    thread_local std::vector<unsigned char> reused;
    thread_local int depth = 0;
    std::vector<unsigned char> nested;
    std::vector<unsigned char>& pixels = depth == 0 ? reused : nested;
    struct Depth {
        int& value;
        explicit Depth(int& v) : value(v) { ++value; }
        ~Depth() { --value; }
    } guard(depth);
    DisplayFrame frame;
    std::vector<std::shared_ptr<FakeStreamState>> targets;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_displays.find(display);
        if (found == m_displays.end())
            return;
        pixels.assign(found->second.pixels.begin(), found->second.pixels.end());
        frame.width = found->second.geometry.width;
        frame.height = found->second.geometry.height;
        frame.rowBytes = found->second.rowBytes;
        for (Stream* stream : m_streams)
            if (stream->State()->display == display)
                targets.push_back(stream->State());
    }
    frame.pixels = pixels.data();
    frame.dirty = dirty.data();
    frame.dirtyCount = dirty.size();
    // Delivered without the system's lock, so a handler may call back in.
    for (const auto& state : targets) {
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
    if (rowBytes)
        *rowBytes = found->second.rowBytes;
    return found->second.pixels;
}

int FakeDisplaySystem::StreamsCreated() const
{
    std::lock_guard lock(m_mutex);
    return m_streamsCreated;
}

std::vector<DisplayId> FakeDisplaySystem::ActiveDisplays()
{
    std::lock_guard lock(m_mutex);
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
    if (!found->second.explicitMain)
        geometry.main = found == m_displays.begin();
    return true;
}

int FakeDisplaySystem::AddReconfigurationHandler(ReconfigurationHandler handler)
{
    std::lock_guard lock(m_mutex);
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
    ++m_streamsCreated;
    if (m_failStreams || !m_displays.count(display) || !handler)
        return nullptr;
    auto state = std::make_shared<FakeStreamState>();
    state->handler = std::move(handler);
    state->display = display;
    auto stream = std::make_unique<Stream>(this, state);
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
    const Screen& screen = found->second;
    const int bytes = std::max(1, screen.geometry.bitsPerPixel / 8);
    if (rect.x < 0 || rect.y < 0 || rect.width < 0 || rect.height < 0 || rect.x + rect.width > screen.geometry.width ||
        rect.y + rect.height > screen.geometry.height)
        return false;
    for (int row = 0; row < rect.height; ++row)
        std::memcpy(static_cast<unsigned char*>(destination) + static_cast<size_t>(row) * rowBytes,
                    &screen.pixels[static_cast<size_t>(rect.y + row) * screen.rowBytes + rect.x * bytes],
                    static_cast<size_t>(rect.width) * bytes);
    return true;
}

bool FakeDisplaySystem::GetCursorImage(CursorImage& image)
{
    std::lock_guard lock(m_mutex);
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
    return found != m_displays.end() && found->second.captured;
}

DisplaySystem& CurrentDisplaySystem()
{
    DisplaySystem* installed = g_installedDisplay.load(std::memory_order_acquire);
    return installed ? *installed : DefaultDisplaySystem();
}

DisplaySystem* InstallDisplaySystemForTesting(DisplaySystem* system)
{
    return g_installedDisplay.exchange(system, std::memory_order_acq_rel);
}

} // namespace lumora::platform

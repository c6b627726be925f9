#include "Platform/Display/Display.h"

#include <atomic>

namespace lumora::platform {

namespace {

class NoDisplays final : public DisplaySystem {
public:
    std::vector<DisplayId> ActiveDisplays() override { return {}; }
    bool CurrentMode(DisplayId, DisplayMode&) override { return false; }
};

std::atomic<DisplaySystem*> g_installed{nullptr};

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

void FakeDisplaySystem::SetDisplay(DisplayId display, const DisplayMode& mode)
{
    std::lock_guard lock(m_mutex);
    m_displays[display] = mode;
}

void FakeDisplaySystem::RemoveDisplay(DisplayId display)
{
    std::lock_guard lock(m_mutex);
    m_displays.erase(display);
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
    mode = found->second;
    return true;
}

DisplaySystem& CurrentDisplaySystem()
{
    DisplaySystem* installed = g_installed.load(std::memory_order_acquire);
    return installed ? *installed : DefaultDisplaySystem();
}

DisplaySystem* InstallDisplaySystemForTesting(DisplaySystem* system)
{
    return g_installed.exchange(system, std::memory_order_acq_rel);
}

} // namespace lumora::platform

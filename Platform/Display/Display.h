#pragma once
// The display system as the engine sees it: the displays, by id, and what
// their current mode is. Backends: X11 (works under Xvfb) and an in-memory
// fake that tests drive. Engine code uses only this interface.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

// Pixel-encoding texts of a display mode.
inline constexpr char kPixelEncoding32Bit[] = "--------RRRRRRRRGGGGGGGGBBBBBBBB";
inline constexpr char kPixelEncoding16Bit[] = "-RRRRRGGGGGBBBBB";
inline constexpr char kPixelEncoding8Bit[] = "PPPPPPPP";

using DisplayId = uint32_t;

struct DisplayMode {
    int width = 0;
    int height = 0;
    std::string pixelEncoding; // one of the texts above, or empty when unknown
};

class LUMORA_EXPORT DisplaySystem {
public:
    virtual ~DisplaySystem();
    virtual std::vector<DisplayId> ActiveDisplays() = 0;
    // False for an unknown display.
    virtual bool CurrentMode(DisplayId display, DisplayMode& mode) = 0;
};

// The X11 display named by $DISPLAY; null when none can be opened. Display
// ids are 1 + the index of the monitor.
LUMORA_EXPORT std::unique_ptr<DisplaySystem> OpenX11DisplaySystem();

// Displays set by the test.
class LUMORA_EXPORT FakeDisplaySystem final : public DisplaySystem {
public:
    void SetDisplay(DisplayId display, const DisplayMode& mode);
    void RemoveDisplay(DisplayId display);
    std::vector<DisplayId> ActiveDisplays() override;
    bool CurrentMode(DisplayId display, DisplayMode& mode) override;

private:
    std::mutex m_mutex;
    std::map<DisplayId, DisplayMode> m_displays;
};

// The display system in use: the one installed for testing, else X11 (opened
// on first use), else one without displays.
LUMORA_EXPORT DisplaySystem& CurrentDisplaySystem();
// Test-only hook (null restores the default); returns the one installed
// before. The caller keeps it alive.
LUMORA_EXPORT DisplaySystem* InstallDisplaySystemForTesting(DisplaySystem* system);

} // namespace lumora::platform

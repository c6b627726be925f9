#pragma once
// Pointer input as the pen injection posts it: button events and pointer
// events at screen-pixel locations, the main screen's frame, and whether the
// user swapped the mouse buttons. Backends: XTest (works under Xvfb) and a
// recording fake that tests read. Engine code uses only this interface.
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "Base/LumoraExport.h"

namespace lumora::platform {

// Event types, numbered as the injection layer's event constants.
enum class InputEventType : int {
    LeftDown = 1,
    LeftUp = 2,
    RightDown = 3,
    RightUp = 4,
    Moved = 5,
    LeftDragged = 6,
    RightDragged = 7,
};

struct InputEvent {
    InputEventType type = InputEventType::Moved;
    int x = 0; // location in screen pixels, relative to the main screen
    int y = 0;
    int deltaX = 0;
    int deltaY = 0;
    int buttons = 0;      // bit 0 left (tip), bit 1 right (barrel)
    int pressure = 0;     // 0..65535
    int vendor[3] = {0, 0, 0};
    bool moveCursor = false; // the pointer is to be put at the location
};

// Keys the engine posts, by their virtual key codes.
inline constexpr int kKeyCodePageUp = 116;
inline constexpr int kKeyCodePageDown = 121;

struct KeyEvent {
    int keyCode = 0; // a virtual key code above
    bool down = false;
};

struct ScreenFrame {
    int x = 0; // origin in the X screen
    int y = 0;
    int width = 0; // 0 when there is no main screen
    int height = 0;
};

class LUMORA_EXPORT InputSink {
public:
    virtual ~InputSink();
    // Posts one event; false when it could not be posted.
    virtual bool Post(const InputEvent& event) = 0;
    virtual ScreenFrame MainScreen() = 0;
    // Read afresh on every call.
    virtual bool ButtonsSwapped() = 0;
    // Posts one key press or release; false when the event cannot be made
    // (an unknown key code, or no key for it on the keyboard).
    virtual bool PostKey(const KeyEvent& event);
};

// The XTest backend on the display named by $DISPLAY; null when none opens.
LUMORA_EXPORT std::unique_ptr<InputSink> OpenXTestInputSink();

// Keeps every event, pressure and vendor values included.
class LUMORA_EXPORT RecordingInputSink final : public InputSink {
public:
    bool Post(const InputEvent& event) override;
    ScreenFrame MainScreen() override;
    bool ButtonsSwapped() override;
    bool PostKey(const KeyEvent& event) override;

    void SetMainScreen(const ScreenFrame& frame);
    // Key events are refused (not recorded) while set.
    void SetRefuseKeys(bool refuse);
    std::vector<KeyEvent> KeyEvents() const;
    void SetButtonsSwapped(bool swapped);
    std::vector<InputEvent> Events() const;
    void Clear();

private:
    mutable std::mutex m_mutex;
    std::vector<InputEvent> m_events;
    std::vector<KeyEvent> m_keys;
    bool m_refuseKeys = false;
    ScreenFrame m_screen;
    bool m_swapped = false;
};

// Opens the sink in use: a new handle on the installed test sink when one is
// installed, else the XTest backend, else null.
LUMORA_EXPORT std::unique_ptr<InputSink> OpenInputSink();
// Test-only hook (null restores the default). The caller keeps it alive
// while it is installed and while sinks opened from it live.
LUMORA_EXPORT void InstallInputSinkForTesting(InputSink* sink);

} // namespace lumora::platform

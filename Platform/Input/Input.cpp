/*
 * Chooses the input sink and records input for tests. OpenInputSink gives a non-owning handle on a
 * test sink installed through an atomic pointer, else the XTest backend. RecordingInputSink keeps
 * posted events and keys in order under one mutex, so tests can read them while other threads
 * post, and it answers screen and swap queries with values the test set.
 */
#include "Platform/Input/Input.h"

#include <atomic>

namespace lumora::platform {

namespace {

std::atomic<InputSink*> g_installedInputSink{nullptr};

// A handle on the installed test sink; the test owns the sink itself.
class InstalledSinkHandle final : public InputSink {
public:
    // Forwards each call to the installed sink; destroying the handle never deletes the sink, so
    // several handles can share one.
    explicit InstalledSinkHandle(InputSink* sink) : m_sink(sink) {}
    bool Post(const InputEvent& event) override { return m_sink->Post(event); }
    ScreenFrame MainScreen() override { return m_sink->MainScreen(); }
    bool ButtonsSwapped() override { return m_sink->ButtonsSwapped(); }
    bool PostKey(const KeyEvent& event) override { return m_sink->PostKey(event); }

private:
    InputSink* m_sink;
};

} // namespace

InputSink::~InputSink() = default;

// The base default makes no key event and reports false for every key.
bool InputSink::PostKey(const KeyEvent&) { return false; }

bool RecordingInputSink::PostKey(const KeyEvent& event)
{
    std::lock_guard lock(m_mutex);
    if (m_refuseKeys)
        return false;
    m_keys.push_back(event);
    return true;
}

void RecordingInputSink::SetRefuseKeys(bool refuse)
{
    std::lock_guard lock(m_mutex);
    m_refuseKeys = refuse;
}

// Returns a copy, so the caller can read it while other threads keep posting.
std::vector<KeyEvent> RecordingInputSink::KeyEvents() const
{
    std::lock_guard lock(m_mutex);
    return m_keys;
}

bool RecordingInputSink::Post(const InputEvent& event)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back(event);
    return true;
}

ScreenFrame RecordingInputSink::MainScreen()
{
    std::lock_guard lock(m_mutex);
    return m_screen;
}

bool RecordingInputSink::ButtonsSwapped()
{
    std::lock_guard lock(m_mutex);
    return m_swapped;
}

void RecordingInputSink::SetMainScreen(const ScreenFrame& frame)
{
    std::lock_guard lock(m_mutex);
    m_screen = frame;
}

void RecordingInputSink::SetButtonsSwapped(bool swapped)
{
    std::lock_guard lock(m_mutex);
    m_swapped = swapped;
}

std::vector<InputEvent> RecordingInputSink::Events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

void RecordingInputSink::Clear()
{
    std::lock_guard lock(m_mutex);
    // Both event lists are emptied; the screen frame, the swap flag and the refusal setting stay.
    m_events.clear();
    m_keys.clear();
}

std::unique_ptr<InputSink> OpenInputSink()
{
    // The pointer is read at each open, so handles opened earlier keep the sink they were given.
    if (InputSink* sink = g_installedInputSink.load())
        return std::make_unique<InstalledSinkHandle>(sink);
    return OpenXTestInputSink();
}

void InstallInputSinkForTesting(InputSink* sink) { g_installedInputSink.store(sink); }

} // namespace lumora::platform

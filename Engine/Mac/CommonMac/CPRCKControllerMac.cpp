/*
 * Turns page commands into Page Up / Page Down key events unless a presenter kit is attached, and
 * watches the kit from a run loop on a thread of its own. The constructor starts the loop thread,
 * then waits while the loop creates and starts the kit notifier. The destructor stops and frees
 * the notifier on the same loop before stopping the loop and joining the thread. Key events go
 * through one input sink, opened on the first key and guarded by m_sinkMutex.
 */
#include "Engine/Mac/CommonMac/CPRCKController.h"

#include "Engine/Mac/CommonMac/RemoteControlKitNotifier.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

namespace {

using lumora::platform::kKeyCodePageDown;
using lumora::platform::kKeyCodePageUp;

// One key event of commands 4 to 7 (key code, down), or none.
bool SingleKey(int command, int& keyCode, bool& down)
{
    // Commands 4 and 6 press a key and 5 and 7 release it; for example, 6 gives Page Down pressed.
    switch (command) {
    case 4: keyCode = kKeyCodePageUp; down = true; return true;
    case 5: keyCode = kKeyCodePageUp; down = false; return true;
    case 6: keyCode = kKeyCodePageDown; down = true; return true;
    case 7: keyCode = kKeyCodePageDown; down = false; return true;
    default: return false;
    }
}

} // namespace

CPRCKControllerMac::CPRCKControllerMac() : m_loop(std::make_shared<lumora::platform::usb::RunLoop>())
{
    m_loopThread = std::thread([loop = m_loop] { loop->Run(); });
    // PerformAndWait returns only after the notifier exists and has started, so the constructor
    // returns with it in place.
    m_loop->PerformAndWait([this] {
        m_kitNotifier = std::make_unique<RemoteControlKitNotifier>(m_loop);
        m_pKitNotifier = m_kitNotifier.get();
        m_pKitNotifier->startKitNotify();
    });
}

CPRCKControllerMac::~CPRCKControllerMac()
{
    m_loop->PerformAndWait([this] {
        if (m_kitNotifier)
            m_kitNotifier->stopKitNotify();
        // The borrowed pointer is cleared together with the notifier it points to.
        m_pKitNotifier = nullptr;
        m_kitNotifier.reset();
    });
    m_loop->Stop();
    if (m_loopThread.joinable())
        m_loopThread.join();
}

bool CPRCKControllerMac::IsKitConnecting() const { return m_pKitNotifier && m_pKitNotifier->isKitConnecting(); }

bool CPRCKControllerMac::WaitUntilNoticesHandled() { return m_loop->WaitUntilIdle(std::chrono::seconds(10)); }

int CPRCKControllerMac::RumCommand(int command)
{
    // While a kit is attached, every command is ignored and 0 returned.
    if (IsKitConnecting())
        return 0;
    // Version 0x0A0600 or later takes the newer path; both paths post the same keys.
    if (CFGetOSVersion() >= 0x0A0600)
        return CGPostKeyboardEvent_New(command);
    return CGPostKeyboardEvent_Deprecated106(command);
}

bool CPRCKControllerMac::PostKey(int keyCode, bool down)
{
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    // A sink that fails to open stays null, so the next key tries to open it again.
    if (!m_sink)
        m_sink = lumora::platform::OpenInputSink();
    return m_sink && m_sink->PostKey({keyCode, down});
}

int CPRCKControllerMac::CGPostKeyboardEvent_New(int command)
{
    // Commands 0 and 1 press and then release one key; the posting results are not checked, so
    // these commands give 0.
    if (command == 0 || command == 1) {
        const int key = command == 0 ? kKeyCodePageUp : kKeyCodePageDown;
        PostKey(key, true);
        PostKey(key, false);
        return 0;
    }
    int key = 0;
    bool down = false;
    // Commands other than 0, 1 and 4 to 7 post nothing and give 0.
    if (!SingleKey(command, key, down))
        return 0;
    return PostKey(key, down) ? 0 : kKeyEventFailure;
}

int CPRCKControllerMac::CGPostKeyboardEvent_Deprecated106(int command)
{
    // The older call posts the same keys; its result for a single key is the
    // system call's, here the same failure value.
    return CGPostKeyboardEvent_New(command);
}

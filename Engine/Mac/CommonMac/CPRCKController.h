#pragma once
// The remote-control kit controller: turns the projector's page commands
// into Page Up / Page Down key events unless a presenter kit is attached.
// CPRCKControllerMac watches the kit on a notice loop thread of its own
// (nothing runs a loop on the engine's thread here).
#include <memory>
#include <mutex>
#include <thread>

#include "Base/LumoraExport.h"
#include "Platform/Input/Input.h"
#include "Platform/Usb/Usb.h"

class RemoteControlKitNotifier;

class LUMORA_EXPORT CPRCKController {
public:
    CPRCKController() = default;
    virtual ~CPRCKController() = default;
    CPRCKController(const CPRCKController&) = delete;
    CPRCKController& operator=(const CPRCKController&) = delete;

    virtual void UpdatePRCKStatus() = 0;
    // 0, or 1000 when a single key event of commands 4 to 7 cannot be made.
    virtual int RumCommand(int command) = 0;

protected:
    RemoteControlKitNotifier* m_pKitNotifier = nullptr;
};

class LUMORA_EXPORT CPRCKControllerMac : public CPRCKController {
public:
    // The result of a key that cannot be posted.
    static constexpr int kKeyEventFailure = 1000;

    CPRCKControllerMac();
    ~CPRCKControllerMac() override;

    void UpdatePRCKStatus() override {}
    int RumCommand(int command) override;

    int CGPostKeyboardEvent_New(int command);
    int CGPostKeyboardEvent_Deprecated106(int command);

    bool IsKitConnecting() const;
    // Waits (bounded) until the notice loop has handled what is queued.
    bool WaitUntilNoticesHandled();

private:
    bool PostKey(int keyCode, bool down);

    lumora::platform::usb::RunLoopRef m_loop;
    std::thread m_loopThread;
    std::unique_ptr<RemoteControlKitNotifier> m_kitNotifier;
    std::mutex m_sinkMutex;
    std::unique_ptr<lumora::platform::InputSink> m_sink; // opened on first key
};

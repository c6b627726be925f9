#pragma once
// The computer's will-sleep notice as the sleep monitor receives it. One
// watcher belongs to one thread: it is made, registered, run and destroyed
// there, and its notices are delivered there, inside RunFor.
//
// Backends: systemd-logind on the system bus (PrepareForSleep, with a delay
// inhibitor held while awake so the notice arrives before the sleep) and a
// fake that tests drive.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

#include "Base/LumoraExport.h"

namespace lumora::platform {

class LUMORA_EXPORT SleepWatcher {
public:
    virtual ~SleepWatcher();
    // Subscribes to will-sleep notices; false when the bus or the login
    // manager cannot be reached.
    virtual bool Register(std::function<void()> willSleep) = 0;
    // Delivers notices for about `slice`, then returns.
    virtual void RunFor(std::chrono::milliseconds slice) = 0;
    // Ends the RunFor running now, and every later one, at once. Any thread.
    virtual void Interrupt() = 0;
};

// The logind backend on the system bus ($DBUS_SYSTEM_BUS_ADDRESS when set).
LUMORA_EXPORT std::unique_ptr<SleepWatcher> CreateLogindSleepWatcher();

// Will-sleep notices the test sends to every registered fake watcher.
class LUMORA_EXPORT FakeSleepSource {
public:
    // Watchers made while set fail to register.
    void SetRegistrationFails(bool fails);
    // Queues one will-sleep notice for every registered watcher.
    void SendWillSleep();
    int RegisteredWatchers() const;
    // Made by CreateSleepWatcher while the source is installed.
    std::unique_ptr<SleepWatcher> CreateWatcher();

    class Watcher;

private:
    friend class Watcher;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_fails = false;
    std::set<Watcher*> m_watchers;
};

// The watcher in use: one of the installed fake source, else logind's.
LUMORA_EXPORT std::unique_ptr<SleepWatcher> CreateSleepWatcher();
// Test-only hook (null restores logind); returns the source installed before.
// The caller keeps it alive while it is installed and while its watchers live.
LUMORA_EXPORT FakeSleepSource* InstallSleepSourceForTesting(FakeSleepSource* source);

} // namespace lumora::platform

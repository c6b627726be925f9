/*
 * Selects the sleep watcher backend and implements the fake one. While a FakeSleepSource is
 * installed in the atomic g_source, CreateSleepWatcher hands out its watchers, otherwise the
 * logind one. Each fake watcher joins the source's set on Register and leaves it on destruction;
 * SendWillSleep raises a per-watcher pending count under the source mutex and wakes the shared
 * condition variable, and RunFor turns those counts into callback calls.
 */
#include "Platform/System/SleepWatcher.h"

#include <atomic>

namespace lumora::platform {

namespace {
std::atomic<FakeSleepSource*> g_source{nullptr};
}

SleepWatcher::~SleepWatcher() = default;

class FakeSleepSource::Watcher final : public SleepWatcher {
public:
    explicit Watcher(FakeSleepSource* source) : m_source(source) {}
    // Leaving the set under the mutex keeps SendWillSleep from touching a destroyed watcher; the
    // source must still exist here.
    ~Watcher() override
    {
        std::lock_guard<std::mutex> lock(m_source->m_mutex);
        m_source->m_watchers.erase(this);
    }

    bool Register(std::function<void()> willSleep) override
    {
        std::lock_guard<std::mutex> lock(m_source->m_mutex);
        // A failing source leaves the watcher out of the set, so it never receives notices.
        if (m_source->m_fails)
            return false;
        m_willSleep = std::move(willSleep);
        m_source->m_watchers.insert(this);
        return true;
    }

    void RunFor(std::chrono::milliseconds slice) override
    {
        int notices = 0;
        {
            std::unique_lock<std::mutex> lock(m_source->m_mutex);
            // Wakes on pending notices or Interrupt, else after `slice`; once interrupted, every
            // later call returns at once.
            m_source->m_changed.wait_for(lock, slice, [this] { return m_pending > 0 || m_interrupted; });
            notices = m_pending;
            m_pending = 0;
        }
        // Callbacks run outside the lock, once per notice: two SendWillSleep calls before RunFor
        // give two calls.
        for (int i = 0; i < notices; ++i)
            if (m_willSleep)
                m_willSleep();
    }

    void Interrupt() override
    {
        std::lock_guard<std::mutex> lock(m_source->m_mutex);
        m_interrupted = true;
        m_source->m_changed.notify_all();
    }

    int m_pending = 0; // guarded by the source's mutex
    bool m_interrupted = false; // guarded by the source's mutex

private:
    FakeSleepSource* m_source;
    std::function<void()> m_willSleep;
};

void FakeSleepSource::SetRegistrationFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fails = fails;
}

void FakeSleepSource::SendWillSleep()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (Watcher* watcher : m_watchers)
            ++watcher->m_pending;
    }
    m_changed.notify_all();
}

int FakeSleepSource::RegisteredWatchers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<int>(m_watchers.size());
}

std::unique_ptr<SleepWatcher> FakeSleepSource::CreateWatcher() { return std::make_unique<Watcher>(this); }

std::unique_ptr<SleepWatcher> CreateSleepWatcher()
{
    if (FakeSleepSource* source = g_source.load())
        return source->CreateWatcher();
    return CreateLogindSleepWatcher();
}

FakeSleepSource* InstallSleepSourceForTesting(FakeSleepSource* source) { return g_source.exchange(source); }

} // namespace lumora::platform

/*
 * Implements the scripted FakeSystem, whose getters and setters each take one mutex so tests may
 * script answers from another thread, and the choice of the system the engine asks.
 */
#include "Platform/System/System.h"

#include <atomic>

namespace lumora::platform {

System::~System() = default;

std::optional<uint32_t> FakeSystem::FrontApplicationCreatorCode()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_front;
}

bool FakeSystem::IsMainDisplayCaptured()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_captured;
}

// The timeout is ignored; every call counts as a question, even when no answer is scripted.
std::optional<int16_t> FakeSystem::AskFrontApplicationSlideShowState(std::chrono::milliseconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_questions;
    return m_answer;
}

void FakeSystem::SetFrontApplication(std::optional<uint32_t> creatorCode)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_front = creatorCode;
}

void FakeSystem::SetMainDisplayCaptured(bool captured)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_captured = captured;
}

void FakeSystem::SetSlideShowAnswer(std::optional<int16_t> answer)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_answer = answer;
}

int FakeSystem::SlideShowQuestions() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_questions;
}

namespace {
std::atomic<System*> sInstalledSystem{nullptr};
} // namespace

// An installed system wins; otherwise a function-local DesktopSystem made on first use.
System& CurrentSystem()
{
    if (System* installed = sInstalledSystem.load())
        return *installed;
    static DesktopSystem desktop;
    return desktop;
}

// The exchange returns the previous system so a test can put it back.
System* InstallSystemForTesting(System* system) { return sInstalledSystem.exchange(system); }

} // namespace lumora::platform

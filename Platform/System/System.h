#pragma once
// Questions about the running applications that the engine asks the system:
// which application is in front (by its 32-bit creator code), whether the
// main display is captured for a full-screen show, and what the front
// application answers when asked whether its slide show runs.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

#include "Engine/common/LumoraExport.h"

namespace lumora::platform {

class LUMORA_EXPORT System {
public:
    virtual ~System();
    // The creator code of the application in front; nothing when unknown.
    virtual std::optional<uint32_t> FrontApplicationCreatorCode() = 0;
    virtual bool IsMainDisplayCaptured() = 0;
    // The front application's 16-bit answer to "is your slide show running";
    // nothing when it cannot be asked or does not answer within the time-out.
    virtual std::optional<int16_t> AskFrontApplicationSlideShowState(std::chrono::milliseconds timeout) = 0;
};

// This desktop has no creator codes and no slide-show query: no front
// application is known, so no slide show is ever reported.
class LUMORA_EXPORT DesktopSystem final : public System {
public:
    std::optional<uint32_t> FrontApplicationCreatorCode() override { return std::nullopt; }
    bool IsMainDisplayCaptured() override { return false; }
    std::optional<int16_t> AskFrontApplicationSlideShowState(std::chrono::milliseconds) override
    {
        return std::nullopt;
    }
};

// Scripted answers for tests; counts the slide-show questions it was asked.
class LUMORA_EXPORT FakeSystem final : public System {
public:
    std::optional<uint32_t> FrontApplicationCreatorCode() override;
    bool IsMainDisplayCaptured() override;
    std::optional<int16_t> AskFrontApplicationSlideShowState(std::chrono::milliseconds timeout) override;

    void SetFrontApplication(std::optional<uint32_t> creatorCode);
    void SetMainDisplayCaptured(bool captured);
    void SetSlideShowAnswer(std::optional<int16_t> answer);
    int SlideShowQuestions() const;

private:
    mutable std::mutex m_mutex;
    std::optional<uint32_t> m_front;
    bool m_captured = false;
    std::optional<int16_t> m_answer;
    int m_questions = 0;
};

// The system the engine asks now.
LUMORA_EXPORT System& CurrentSystem();

// Test-only hook: installs a system (null restores the desktop one). Returns the
// one installed before. The caller keeps it alive while it is installed.
LUMORA_EXPORT System* InstallSystemForTesting(System* system);

} // namespace lumora::platform

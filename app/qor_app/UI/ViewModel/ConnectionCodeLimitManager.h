#pragma once
// The connection-code lock-out: counts wrong codes, locks the code entry at
// the thresholds and tells the main screen when a lock-out starts and ends.
#include <functional>
#include <memory>
#include <optional>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/ConnectionCodeLimitUsecase.h"
#include "app/qor_app/UI/State/ConnectionCodeLimitState.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"
#include "app/qor_app/Utility/AppTime.h"

namespace lumora::app {

class LUMORA_EXPORT ConnectionCodeLimitManager final : public ConnectionCodeLimitManagerIF {
public:
    // Over the preference store's count and lock-until time.
    ConnectionCodeLimitManager(ProviderRef& ref, std::function<void(int minutes)> onLock,
                               std::function<void()> onUnlock);
    ConnectionCodeLimitManager(ProviderRef& ref, std::function<void(int minutes)> onLock,
                               std::function<void()> onUnlock, std::shared_ptr<ConnectionCodeLimitUsecase> store);
    ~ConnectionCodeLimitManager() override;

    // Minutes of lock-out for a count of wrong codes: 10 → 1, 20 → 5, every
    // multiple of 10 from 30 → 10; none otherwise.
    static std::optional<int> LockMinutes(int attemptCount);

    Task<void> initCheck() override;
    Task<void> countConnectionCodeError() override;
    Task<void> resetConnectionCodeError() override;
    int attemptCount() const override;

    const std::function<void(int)> onLock;
    const std::function<void()> onUnlock;

private:
    void _startTimer(const QDateTime& lockUntil, int minutes);
    void _endTimer();
    void _cancelTimer();
    // Each changes the state first, then writes the store.
    Task<void> resetLockUntilTime();

    ConnectionCodeLimitNotifier& _state;
    std::shared_ptr<ConnectionCodeLimitUsecase> _store;
    std::shared_ptr<TimerHandle> _timer;
    Logger m_logger{"ConnectionCodeLimitManager"};
};

} // namespace lumora::app

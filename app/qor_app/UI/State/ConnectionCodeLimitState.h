#pragma once
// The connection-code lock-out as an observable value: the count of wrong
// codes and the end of a running lock-out.
#include <QDateTime>
#include <memory>
#include <optional>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/ConnectionCodeLimitUsecase.h"
#include "app/qor_app/UI/State/StateNotifier.h"

namespace lumora::app {

struct ConnectionCodeLimitState {
    int attemptCount = 0;
    std::optional<QDateTime> lockUntil;

    bool operator==(const ConnectionCodeLimitState&) const = default;
    LUMORA_EXPORT size_t hashCode() const;
    LUMORA_EXPORT std::string toString() const;
};

class LUMORA_EXPORT ConnectionCodeLimitNotifier : public StateNotifier<ConnectionCodeLimitState> {
public:
    using State = ConnectionCodeLimitState;
    ConnectionCodeLimitNotifier();
    explicit ConnectionCodeLimitNotifier(std::shared_ptr<ConnectionCodeLimitUsecase> repository);

    // Each replaces the state first, then writes the store.
    Task<void> loadState();
    Task<void> incrementAttemptCount();
    Task<void> setLockUntilTime(QDateTime time);
    Task<void> resetLockUntilTime();
    Task<void> resetState();

private:
    std::shared_ptr<ConnectionCodeLimitUsecase> _repository;
    Logger _logger{"ConnectionCodeLimitNotifier"};
};

LUMORA_EXPORT extern const NotifierProvider<ConnectionCodeLimitNotifier> connectionCodeLimitProvider;

} // namespace lumora::app

#pragma once
// The connection-code lock-out as an observable value: the count of wrong
// codes and the end of a running lock-out.
#include <QDateTime>
#include <optional>

#include "Base/LumoraExport.h"
#include "app/qor_app/Entity/LockUntilText.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

struct ConnectionCodeLimitState {
    int attemptCount = 0;
    std::optional<QDateTime> lockUntil;

    bool operator==(const ConnectionCodeLimitState&) const = default;
    LUMORA_EXPORT size_t hashCode() const;
    LUMORA_EXPORT std::string toString() const;
};

// The in-memory side only: the view model stores each change after making it.
class LUMORA_EXPORT ConnectionCodeLimitNotifier : public StateNotifier<ConnectionCodeLimitState> {
public:
    using State = ConnectionCodeLimitState;
    ConnectionCodeLimitNotifier();

    // Each replaces the state and logs the change.
    void loadState(int attemptCount, std::optional<QDateTime> lockUntil);
    // Drops the lock-until time from memory; returns the new count.
    int incrementAttemptCount();
    void setLockUntilTime(QDateTime time);
    void resetLockUntilTime();
    void resetState();

private:
    Logger _logger{"ConnectionCodeLimitNotifier"};
};

LUMORA_EXPORT extern const NotifierProvider<ConnectionCodeLimitNotifier> connectionCodeLimitProvider;

} // namespace lumora::app

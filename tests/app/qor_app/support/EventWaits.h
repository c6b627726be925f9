#pragma once
// Bounded waits that run the UI thread's events.
#include <QCoreApplication>
#include <chrono>
#include <functional>

#include "support/WaitUntil.h"

namespace lumora::test {

// Runs the UI thread's events until `done` holds; false after `limit` (a
// bound against hangs, not a tuned wait).
inline bool ProcessEventsUntil(const std::function<bool()>& done,
                               std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    return WaitUntil(done, limit, [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 10); });
}

// Runs every event already posted (and those they post).
inline void DrainEvents()
{
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

} // namespace lumora::test

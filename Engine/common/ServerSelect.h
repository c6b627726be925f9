#pragma once
// The paced wait of the connect-sequence servers: a select of at most the
// given engine milliseconds on a read set. The wait is an engine-clock timed
// wait, so test clocks shorten it and move engine time when it runs out.
#include <sys/select.h>

#include "Platform/Clock/Clock.h"

namespace server_select {

// `select` of any socket object (facade or network socket); -1 as the
// highest descriptor waits on nothing. The set is cleared when select fails.
template <typename Socket>
int PacedSelect(Socket* socket, int highest, fd_set* readable, unsigned int milliseconds)
{
    auto& clock = lumora::platform::CurrentClock();
    const uint64_t engineWait = static_cast<uint64_t>(milliseconds) * 1000;
    const uint64_t realWait = clock.RealWaitMicroseconds(engineWait);
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(realWait / 1000000);
    timeout.tv_usec = static_cast<suseconds_t>(realWait % 1000000);
    const int result = socket ? socket->select(highest + 1, readable, nullptr, nullptr, &timeout) : -1;
    if (result == 0)
        clock.TimedWaitExpired(engineWait);
    if (result < 0) {
        if (!socket) {
            // No socket object: still a plain wait.
            timeval rest = timeout;
            ::select(0, nullptr, nullptr, nullptr, &rest);
            clock.TimedWaitExpired(engineWait);
        }
        *readable = fd_set{};
    }
    return result;
}

} // namespace server_select

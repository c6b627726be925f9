#pragma once
// The tests' one wait for a condition another thread (or the event loop)
// brings about: checks it until it holds or the deadline passes. Each wait
// names its own deadline, a bound against a hang rather than a pause tuned
// to a machine, so a slow machine only waits longer, never fails sooner.
#include <chrono>
#include <thread>

namespace lumora::test {

// Checks `condition`, running `between` after each check that fails; false
// once `limit` has passed without the condition holding.
template <typename Condition, typename Between>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit, Between&& between)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        between();
    }
    return true;
}

// Checks `condition` every couple of milliseconds.
template <typename Condition>
bool WaitUntil(Condition&& condition, std::chrono::milliseconds limit)
{
    return WaitUntil(condition, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); });
}

} // namespace lumora::test

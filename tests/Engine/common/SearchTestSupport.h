#pragma once
// Small helpers of the search tests: hex runs of zeros for written-down
// messages, and a bounded wait for a condition another thread makes true.
#include <chrono>
#include <string>
#include <thread>

namespace lumora::test {

inline std::string HexZeros(int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += "00 ";
    return text;
}

// Polls `condition` every 5 ms for at most `limit`; true once it held.
template <typename Condition>
bool Eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return condition();
}

} // namespace lumora::test

#pragma once
// Small helpers of the search tests: hex runs of zeros for written-down
// messages, and the bound on a wait for what another thread brings about.
#include <chrono>
#include <string>

namespace lumora::test {

inline std::string HexZeros(int count)
{
    std::string text;
    for (int index = 0; index < count; ++index)
        text += "00 ";
    return text;
}

// Each search test's wait is bounded by this: a guard against a hang, not a
// tuned pause.
inline constexpr std::chrono::seconds kSearchWaitLimit{10};

} // namespace lumora::test

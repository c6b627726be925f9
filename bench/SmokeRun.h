#pragma once
// scripts/bench.sh --smoke only checks that each program runs, in a moment
// even from a sanitizer tree on a busy machine: each benchmark family runs
// one case, its first, and lists of sizes, contents, scenes and thread counts
// put their smallest, one-thread entry first for it. Benchmarks that fix
// their own iteration or repetition counts, which --benchmark_min_time cannot
// shorten, take their counts from here.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string_view>
#include <vector>

namespace lumora::bench {

inline bool IsSmokeRun()
{
    const char* value = std::getenv("LUMORA_BENCH_SMOKE");
    return value != nullptr && std::string_view(value) != "" && std::string_view(value) != "0";
}

// `full` in a measuring run; at most `smoke` in a smoke run.
inline int64_t RunCount(int64_t full, int64_t smoke = 1)
{
    return IsSmokeRun() ? std::min(full, smoke) : full;
}

// Every entry of a list of cases in a measuring run; its first alone in a
// smoke run.
template <class Cases>
auto CasesToRun(Cases& cases)
{
    const size_t count = IsSmokeRun() ? std::min<size_t>(1, std::size(cases)) : std::size(cases);
    return std::span(std::data(cases), count);
}

// The same for a benchmark's argument values (for ArgsProduct).
inline std::vector<int64_t> ArgsToRun(std::vector<int64_t> values)
{
    if (IsSmokeRun() && values.size() > 1)
        values.resize(1);
    return values;
}

} // namespace lumora::bench

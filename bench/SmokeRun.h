#pragma once
// scripts/bench.sh --smoke only checks that each program runs. Benchmarks
// that fix their own iteration or repetition counts, which
// --benchmark_min_time cannot shorten, take their counts from here.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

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

} // namespace lumora::bench

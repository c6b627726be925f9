#pragma once
// Console output of Google Benchmark plus a record of every run, so a
// benchmark program can print ratios against the public libraries it
// measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace lumora::bench {

struct RunRecord {
    std::string name; // the registered name, without thread and time suffixes
    int threads = 1;
    std::map<std::string, double> counters;
};

class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            RunRecord record{run.run_name.function_name, static_cast<int>(run.threads), {}};
            for (const auto& [key, counter] : run.counters)
                record.counters[key] = counter.value;
            m_records.push_back(record);
        }
    }

    // The counter of the run with this name and thread count; 0 if missing.
    double Value(const std::string& name, int threads, const std::string& counter) const
    {
        for (const RunRecord& record : m_records)
            if (record.name == name && record.threads == threads) {
                const auto found = record.counters.find(counter);
                return found == record.counters.end() ? 0 : found->second;
            }
        return 0;
    }

private:
    std::vector<RunRecord> m_records;
};

inline double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

inline double MegaBytes(double bytesPerSecond)
{
    return bytesPerSecond / 1e6;
}

} // namespace lumora::bench

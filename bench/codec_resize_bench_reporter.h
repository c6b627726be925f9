#pragma once
// Console output of Google Benchmark plus a record of every run, so a
// benchmark program can print ratios against the public libraries it
// measured in the same run.
#include <benchmark/benchmark.h>

#include <algorithm>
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

    // The largest value of the counter over the repetitions of the run with
    // this name and thread count (a rate: the repetition least disturbed by
    // other load); 0 if missing.
    double Highest(const std::string& name, int threads, const std::string& counter) const
    {
        double highest = 0;
        for (const RunRecord& record : m_records)
            if (record.name == name && record.threads == threads) {
                const auto found = record.counters.find(counter);
                if (found != record.counters.end())
                    highest = std::max(highest, found->second);
            }
        return highest;
    }

private:
    std::vector<RunRecord> m_records;
};

inline double Ratio(double a, double b)
{
    return b > 0 ? a / b : 0;
}

// The command line with repetitions run interleaved in random order put in
// front (flags given on the command line still override them), so that two
// benchmarks compared in a ratio meet the same load on a shared machine.
class InterleavedArguments {
public:
    InterleavedArguments(int argc, char** argv, int repetitions)
        : m_repetitions("--benchmark_repetitions=" + std::to_string(repetitions)),
          m_interleave("--benchmark_enable_random_interleaving=true")
    {
        m_arguments = {argv[0], m_repetitions.data(), m_interleave.data()};
        for (int i = 1; i < argc; ++i)
            m_arguments.push_back(argv[i]);
        m_count = static_cast<int>(m_arguments.size());
        m_arguments.push_back(nullptr);
    }
    InterleavedArguments(const InterleavedArguments&) = delete;
    InterleavedArguments& operator=(const InterleavedArguments&) = delete;

    int* argc() { return &m_count; }
    char** argv() { return m_arguments.data(); }

private:
    std::string m_repetitions;
    std::string m_interleave;
    std::vector<char*> m_arguments;
    int m_count = 0;
};

inline double MegaBytes(double bytesPerSecond)
{
    return bytesPerSecond / 1e6;
}

} // namespace lumora::bench

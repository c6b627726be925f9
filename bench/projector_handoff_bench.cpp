// The frame hand-off between the picture thread and the projectors' send
// threads: a picture-thread stand-in lends an empty frame list to N send
// threads (1, 2, 4), wakes them and waits until none is sending. Measured
// against a bare condition-variable ping-pong between the same number of
// threads; the ratio is printed at the end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CProjectorNetwork.h"
#include "SmokeRun.h"

namespace {

// A projector whose sending does nothing: the hand-off alone is measured.
class BenchProjector : public CProjectorNetwork {
public:
    // The base is constructed with nullptr.
    BenchProjector() : CProjectorNetwork(nullptr) {}
    // Stops the send thread before the object goes away, so the thread cannot keep running into a
    // destroyed projector.
    ~BenchProjector() override { StopSendThread(); }
    // Returns at once, so a send round costs only the hand-off and the thread wake-ups.
    int SendPictureData(CEncodeChunkList*) override { return 0; }
    int SendAudioData(CMemList*) override { return 0; }
};

// Guards both result maps. Benchmarks write them and main reads them after the runs.
std::mutex g_resultsMutex;
std::map<int, double> g_handoffNs;  // send threads -> ns per frame
std::map<int, double> g_pingPongNs; // threads -> ns per round

double NsPerRound(std::chrono::steady_clock::duration elapsed, int64_t rounds)
{
    // Zero rounds give 0 rather than a division by zero, and main skips a baseline of 0.
    return rounds > 0 ? std::chrono::duration<double, std::nano>(elapsed).count() / static_cast<double>(rounds) : 0;
}

void BM_ProjectorHandoff(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    // One waiter shared by all projectors through SetPictureWaiter. The loop below waits on it for
    // their signals.
    const std::shared_ptr<CWaitObjectMac> shared = CWaitObjectMac::CreateShared();
    CWaitObjectMac& waiter = *shared;
    std::vector<std::unique_ptr<BenchProjector>> projectors;
    for (int i = 0; i < count; ++i) {
        projectors.push_back(std::make_unique<BenchProjector>());
        // Each projector is initialised, given the waiter and then started, in that order, before
        // any frame is lent.
        projectors.back()->Initialize(nullptr);
        projectors.back()->SetPictureWaiter(shared);
        projectors.back()->StartProjection();
    }
    // Stays empty, because the send callbacks never read it.
    CEncodeChunkList frame;
    int64_t rounds = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (auto& projector : projectors) {
            // Data is set before the signal, so a woken thread finds its frame.
            projector->SetSendData(&frame);
            projector->SetSendSignal();
        }
        for (;;) {
            bool sending = false;
            for (auto& projector : projectors)
                sending = sending || projector->IsNowSending();
            if (!sending)
                break;
            // A bounded wait, so the loop checks IsNowSending again even if no signal arrives.
            // ResetSignal clears the signal for the next wait.
            waiter.WaitForSignal(10);
            waiter.ResetSignal();
        }
        ++rounds;
    }
    // Timed by hand across all rounds, so per-round cost includes every wake-up and wait.
    double ns = NsPerRound(std::chrono::steady_clock::now() - start, rounds);
    // Stopped after timing, so teardown is not counted.
    for (auto& projector : projectors)
        projector->StopProjection();
    state.counters["ns_per_frame"] = ns;
    std::lock_guard<std::mutex> lock(g_resultsMutex);
    g_handoffNs[count] = ns;
}

// N workers, each woken through its own flag and the shared condition
// variable; the caller waits until every worker has answered.
void BM_ConditionVariablePingPong(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    // One flag per worker. The caller sets it and the worker clears it.
    std::vector<int> pending(static_cast<size_t>(count), 0);
    // Workers that have not yet answered this round. The last one to answer wakes the caller.
    int busy = 0;
    bool stop = false;
    std::vector<std::thread> workers;
    for (int i = 0; i < count; ++i) {
        workers.emplace_back([&, i] {
            std::unique_lock<std::mutex> lock(mutex);
            for (;;) {
                // The predicate is checked under the mutex. A worker that starts waiting after
                // notify_all still sees its flag, and spurious wake-ups go back to waiting.
                wake.wait(lock, [&] { return stop || pending[static_cast<size_t>(i)] != 0; });
                if (stop)
                    return;
                pending[static_cast<size_t>(i)] = 0;
                if (--busy == 0)
                    done.notify_one();
            }
        });
    }
    int64_t rounds = 0;
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Flags and busy are set while holding the mutex, and done.wait releases it so workers can
        // run.
        std::unique_lock<std::mutex> lock(mutex);
        for (int& flag : pending)
            flag = 1;
        busy = count;
        wake.notify_all();
        done.wait(lock, [&] { return busy == 0; });
        ++rounds;
    }
    double ns = NsPerRound(std::chrono::steady_clock::now() - start, rounds);
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a worker's predicate cannot miss it between its check and its
        // wait.
        stop = true;
    }
    // All workers must wake to see stop, or join would block.
    wake.notify_all();
    for (auto& worker : workers)
        worker.join();
    state.counters["ns_per_frame"] = ns;
    std::lock_guard<std::mutex> lock(g_resultsMutex);
    g_pingPongNs[count] = ns;
}

// Runs with 1, 2 and 4 threads, or whatever ArgsToRun keeps of those. Real time is used because
// the work happens on other threads.
BENCHMARK(BM_ProjectorHandoff)->ArgsProduct({lumora::bench::ArgsToRun({1, 2, 4})})->UseRealTime();
BENCHMARK(BM_ConditionVariablePingPong)->ArgsProduct({lumora::bench::ArgsToRun({1, 2, 4})})->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Returns 1 on unknown flags, before anything runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::lock_guard<std::mutex> lock(g_resultsMutex);
    // Prints only thread counts that have both results. For example, 5000 ns against 2500 ns
    // prints 2.00.
    for (const auto& [threads, handoff] : g_handoffNs) {
        auto baseline = g_pingPongNs.find(threads);
        if (baseline == g_pingPongNs.end() || baseline->second <= 0)
            continue;
        std::printf("hand-off / condition-variable ping-pong, %d send thread(s): %.1f ns / %.1f ns = %.2f\n", threads,
                    handoff, baseline->second, handoff / baseline->second);
    }
    return 0;
}

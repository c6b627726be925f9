// Reassembly of a 32 MiB delivery in 4096-byte blocks by the delivery
// receive state, in order and with 5 % of the blocks arriving out of order,
// against one memcpy of the same bytes. The counter "ratio_to_memcpy" is
// the reassembly time over the copy time into a warm buffer of the same
// run; "ratio_to_fresh_memcpy" over the copy into a newly allocated buffer,
// since every transfer receives into a buffer of its own.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <numeric>
#include <random>
#include <vector>

#include "Engine/common/CTRV10DeliveryReceiver.h"
#include "SmokeRun.h"

namespace {

constexpr uint32_t kTotal = 32u << 20;
constexpr uint32_t kBlock = 4096;
constexpr uint32_t kBlocks = kTotal / kBlock;

std::vector<uint32_t> Order(bool reordered)
{
    std::vector<uint32_t> order(kBlocks);
    std::iota(order.begin(), order.end(), 1u);
    if (reordered) {
        // 5 % of the blocks swap places with a neighbour a few blocks on.
        std::mt19937 random(42);
        for (uint32_t i = 0; i + 8 < kBlocks; i += 20) {
            const uint32_t at = i + random() % 12;
            std::swap(order[at], order[at + 1 + random() % 7]);
        }
    }
    return order;
}

double MemcpySeconds(const std::vector<uint8_t>& source, std::vector<uint8_t>& target)
{
    const auto start = std::chrono::steady_clock::now();
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Reassembly(benchmark::State& state)
{
    const std::vector<uint32_t> order = Order(state.range(0) != 0);
    std::vector<uint8_t> source(kTotal);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 31);
    std::vector<uint8_t> copy(kTotal);
    double reassembly = 0;
    double memcpySeconds = 0;
    double freshSeconds = 0;
    uint32_t sequence = 1;
    for (auto _ : state) {
        CTRV10DeliveryReceiver receiver;
        receiver.SetMaxTotalSize(kTotal);
        const auto start = std::chrono::steady_clock::now();
        for (uint32_t number : order)
            receiver.ReceiveBlock(sequence, kTotal, kBlocks, number, 0, source.data() + (number - 1) * kBlock, kBlock,
                                  true, false, 0);
        reassembly += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!receiver.IsDataReady())
            state.SkipWithError("transfer not complete");
        ++sequence;
        state.PauseTiming();
        memcpySeconds += MemcpySeconds(source, copy);
        {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<uint8_t[]> fresh(new uint8_t[kTotal]);
            std::memcpy(fresh.get(), source.data(), kTotal);
            benchmark::DoNotOptimize(fresh.get());
            freshSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kTotal);
    state.counters["ratio_to_memcpy"] = memcpySeconds > 0 ? reassembly / memcpySeconds : 0;
    state.counters["ratio_to_fresh_memcpy"] = freshSeconds > 0 ? reassembly / freshSeconds : 0;
}

} // namespace

BENCHMARK(Reassembly)->ArgsProduct({lumora::bench::ArgsToRun({0, 1})})->ArgName("reordered")->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

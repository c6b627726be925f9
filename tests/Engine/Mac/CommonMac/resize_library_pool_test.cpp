// The resize library's scalings run as tasks of the process's TBB pool. The
// pool thread that finishes a scaling's last task reports the loop done and
// only then returns through the library's task code: a caller that releases
// the binding as soon as its scaling returned (a stop right after a capture)
// must not pull that code from under the pool thread.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CIPPMac.h"
#include "support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;

// How long a pool thread that reported a loop done waits before it goes on,
// as one preempted there does on a loaded machine; 0: it goes on at once.
std::atomic<int> g_lateReturnMs{0};
std::atomic<int> g_lateReturnsStarted{0};
std::atomic<int> g_lateReturnsEnded{0};
thread_local bool t_scalingCaller = false;

} // namespace

// The TBB runtime's entry a loop's last task calls to wake the loop's caller.
// This program's definition comes first in the symbol lookup, so it is the
// one the resize library's loops call: it passes the call on, then holds the
// pool thread back before it returns into the library.
namespace tbb::detail::r1 {
__attribute__((visibility("default"))) void notify_waiters(std::uintptr_t waitContext)
{
    using Notify = void (*)(std::uintptr_t);
    static const auto runtime = reinterpret_cast<Notify>(dlsym(RTLD_NEXT, "_ZN3tbb6detail2r114notify_waitersEm"));
    runtime(waitContext);
    const int late = g_lateReturnMs.load();
    if (late <= 0 || t_scalingCaller)
        return;
    ++g_lateReturnsStarted;
    std::this_thread::sleep_for(std::chrono::milliseconds(late));
    ++g_lateReturnsEnded;
}
} // namespace tbb::detail::r1

namespace {

TEST(ResizeLibraryPool, AReleaseRightAfterAScalingLeavesThePoolThreadsCodeInPlace)
{
    if (std::thread::hardware_concurrency() < 2)
        GTEST_SKIP() << "one processor: no pool thread finishes a scaling";
    tbb::global_control pool(tbb::global_control::max_allowed_parallelism, 4);
    constexpr int kSourceW = 1920, kSourceH = 1080, kTargetW = 1280, kTargetH = 800;
    std::vector<unsigned char> source(size_t(kSourceW) * kSourceH * 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<unsigned char>(i * 7 + i / 4096);
    std::vector<unsigned char> target(size_t(kTargetW) * kTargetH * 4);

    t_scalingCaller = true;
    g_lateReturnsStarted = 0;
    g_lateReturnsEnded = 0;
    g_lateReturnMs = 100;
    // Until a few scalings ended with a pool thread still inside the library
    // (which thread finishes last is up to the pool), bounded in time.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    int scalings = 0;
    while (g_lateReturnsStarted.load() < 3 && std::chrono::steady_clock::now() < deadline) {
        CIPPMac binding;
        ASSERT_EQ(binding.Initialize(LUMORA_BUNDLE_DIR), 0);
        ASSERT_TRUE(binding.IsBound()) << binding.BindingError();
        ASSERT_EQ(binding.ResizeForIPP80(source.data(), 32, kSourceW, kSourceH, kSourceW * 4, 0, 0, kSourceW, kSourceH,
                                         target.data(), 32, kTargetW * 4, kTargetW, kTargetH, IRESIZE_SUPER),
                  0);
        ++scalings;
        // The release follows the scaling at once, as a stop's does.
    }
    const bool ended = lumora::test::WaitUntil(
        [] { return g_lateReturnsEnded.load() == g_lateReturnsStarted.load(); }, 30s);
    g_lateReturnMs = 0;
    EXPECT_TRUE(ended);
    EXPECT_GE(g_lateReturnsStarted.load(), 1) << "no pool thread finished one of " << scalings << " scalings";
}

} // namespace

// Threads meeting on one translater: two pen clients feed it while hover
// timers fire on the injection's timer thread and the owner stops and
// restarts the timer thread.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Forward_Coordinates_via_Network/CFCNTranslater.h"
#include "PenTestSupport.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Input/Input.h"

using namespace pen_test;

namespace {

// Builds a stream of type-0 pen packets. Pen ids cycle through firstPen, firstPen + 1 and firstPen
// + 2, and the buttons change every three packets in the pattern 0, 1, 2, 0, so presses, lifts and
// pen switches all occur.
Bytes PenStream(int packets, uint16_t firstPen)
{
    Bytes stream;
    for (int i = 0; i < packets; ++i) {
        const uint16_t pen = static_cast<uint16_t>(firstPen + i % 3);
        const uint32_t buttons = (i / 3) % 4 == 1 ? 1u : ((i / 3) % 4 == 2 ? 2u : 0u);
        // X runs i % 1280 and Y runs (i * 7) % 800, inside the 1280 by 800 maxima set on each
        // client.
        const Bytes packet = Concat({Header(), PenBlock(206, pen, buttons, static_cast<uint16_t>(i % 1280),
                                                        static_cast<uint16_t>((i * 7) % 800))});
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    return stream;
}

TEST(PenForwardingThreads, TwoClientsHoverTimersAndStopTimerThread)
{
    lumora::platform::RecordingInputSink sink;
    sink.SetMainScreen({0, 0, 1920, 1080});
    lumora::platform::InstallInputSinkForTesting(&sink);
    lumora::platform::ManualClock clock(false);
    lumora::platform::InstallClockForTesting(&clock);
    {
        CFCNTranslater translater;
        translater.StartTimerThread();
        std::atomic<bool> done{false};
        std::atomic<int> clientsDone{0};

        // Each client thread runs a whole receive loop to the close, then reports -406 to the
        // translater.
        auto client = [&](int projector) {
            CFCNClient pen;
            CIPAddress address("127.0.0.1", 0);
            pen.SetFCNProjectorMaxPos(1280, 800);
            pen.Init(projector, address, address, 3621, 0, nullptr, &translater, false, 0, false, 0, 0, 0, 0, 0, 0,
                     nullptr);
            // Pieces of 37 bytes: packets straddle the reads.
            const Bytes stream = PenStream(600, 1);
            // 600 packets of 44 bytes make 26400 bytes, cut into 714 pieces with a last piece of
            // 19 bytes.
            std::vector<Bytes> pieces;
            for (size_t at = 0; at < stream.size(); at += 37)
                pieces.emplace_back(stream.begin() + static_cast<long>(at),
                                    stream.begin() + static_cast<long>(std::min(stream.size(), at + 37)));
            ChunkSource source(pieces);
            EXPECT_EQ(pen.RunOverSourceForTesting(std::ref(source)), -406);
            translater.OnErrorEvent(projector, -406);
            ++clientsDone;
        };
        std::thread first(client, 300);
        std::thread second(client, 301);
        // On each pass the manual clock advances 600000 microseconds, the 600 ms hover time-out,
        // so hover timers fire while the clients are still sending.
        std::thread timers([&] {
            while (!done.load()) {
                clock.Advance(600000);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        // The owner stops and restarts the timer thread up to 30 times, ending early once both
        // clients are done, so restarts overlap incoming events and firing timers.
        for (int i = 0; i < 30 && clientsDone.load() < 2; ++i) {
            translater.StopTimerThread();
            translater.StartTimerThread();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        first.join();
        second.join();
        // done is set only after both clients have joined, so the clock keeps moving for the whole
        // run.
        done = true;
        timers.join();
        translater.StopTimerThread();
        EXPECT_FALSE(sink.Events().empty());
    }
    // The translater's scope has already closed before the clock and the sink are uninstalled.
    lumora::platform::InstallClockForTesting(nullptr);
    lumora::platform::InstallInputSinkForTesting(nullptr);
}

} // namespace

// Where the audio controller's threads meet, for a bounded run on the
// scripted audio system: the stream callback (the delivering thread), the
// convert thread, the send thread, and the engine thread discarding queued
// blocks, pausing and resuming, and switching audio transfer off and on.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "AudioControllerTestSupport.h"
#include "AudioDriver/AudioDeviceConstants.h"
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Platform/Audio/Audio.h"
#include "RecordingLog.h"
#include "support/WaitUntil.h"

using audio_test::RecordingAudioProjector;
using lumora::platform::FakeAudioSystem;

namespace {

TEST(AudioControllerThreadsTest, CallbackConverterSenderAndEngineThreadMeet)
{
    CPerformanceInfo::ResetProcessSettingsForTesting();
    lumora::test::RecordingLog audioLog(&g_pAudioLog);
    lumora::test::RecordingLog controlLog(&g_pPrjControllerLog);
    lumora::test::RecordingLog performanceLog(&g_pAudioPerformanceLog);
    FakeAudioSystem system;
    const auto speaker = system.AddDevice("Speaker", "speaker");
    const auto virtualDevice = system.AddDevice("ProjectionAudio", kDevice_UID);
    system.SetOutputsDirectly(speaker, speaker);
    lumora::platform::InstallAudioSystemForTesting(&system);
    {
        RecordingAudioProjector projector;
        projector.SetRawFormat(22050, 16, 2);
        CAudioControllerMac controller;
        controller.SetProjector(&projector);
        ASSERT_EQ(controller.StartProjection(), 0);

        std::atomic<bool> done{false};
        std::thread callback([&] {
            // The real-time thread: 100 ms periods, delivered faster than real time.
            for (int i = 0; i < 150 && !done; ++i) {
                system.DeliverTone(1000, 0.5, 2204, 1000);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        std::thread engine([&] {
            TRVENGINE_PARAMINFO_COMMONDATA on{16, 5, -1, 1}, off{16, 5, -1, 0};
            for (int i = 0; i < 40 && !done; ++i) {
                controller.DestroyAccumulatedData();
                controller.SetAudioParametersInfo(5, i % 2 ? &on : &off, 16);
                if (i % 5 == 0) {
                    controller.PauseProjection();
                    std::this_thread::sleep_for(std::chrono::milliseconds(3));
                    controller.StartProjection(); // resumes
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(7));
            }
        });
        engine.join();
        callback.join();
        // Tones keep coming until the send thread has passed one on.
        lumora::test::WaitUntil([&] { return projector.SendCalls() > 0; }, std::chrono::seconds(30), [&] {
            system.DeliverTone(1000, 0.5, 2204);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        });
        done = true;
        EXPECT_EQ(controller.StopProjection(), 0);
        EXPECT_GT(projector.SendCalls(), 0);
        std::vector<audio_test::Bytes> messages;
        EXPECT_TRUE(projector.Messages(&messages));
        for (const auto& pcm : messages)
            EXPECT_EQ(pcm.size() % 4, 0u) << "whole 16-bit stereo frames";
        EXPECT_EQ(system.CurrentDefaultOutput(), speaker);
        EXPECT_NE(system.CurrentDefaultOutput(), virtualDevice);
        controller.RemoveProjector();
    }
    lumora::platform::InstallAudioSystemForTesting(nullptr);
    CPerformanceInfo::ResetProcessSettingsForTesting();
}

} // namespace

#pragma once
// Displays from the fake display system, projectors of the test generation
// whose connection, send permission, master role and screen-format changes
// the test sets, and the attach manager over both.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/common/CAttachManager.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CProjectionController.h"
#include "Platform/Display/Display.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"
#include "support/OwnedClock.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace lumora::test {

class CaptureProjector : public TestProjector {
public:
    using TestProjector::TestProjector;
    using TestProjector::StopSendThread;
    // The send thread calls this class's overrides: it ends before they go.
    ~CaptureProjector() override
    {
        ReleaseSends();
        StopSendThread();
    }
    bool IsConnected() override { return connected.load(); }
    bool IsVaskConnected() override { return connected.load(); }
    bool CanSendToProjector() override { return mayReceive.load(); }
    bool GetTRV10MasterPrj() override { return master.load(); }
    // The capture cycle asks the first projector's partition once per cycle;
    // a test may hook that question (set before the thread starts).
    int GetPicturePartition() override
    {
        if (onPartitionAsked)
            onPartitionAsked();
        return TestProjector::GetPicturePartition();
    }
    std::function<void()> onPartitionAsked;
    int ChangeConfiguration(int width, int height, int bpp) override { return 0; }
    int ChangeConfiguration(int width, int height, int bpp, int, int, int, int, int, int, bool) override
    {
        std::lock_guard lock(formatsMutex);
        formats.push_back({width, height, bpp});
        return 0;
    }
    int GetMinimumSettingImageWidth(int partitions) override
    {
        return minimumWidth > 0 ? minimumWidth : TestProjector::GetMinimumSettingImageWidth(partitions);
    }
    int GetMinimumSettingImageHeight(int partitions) override
    {
        return minimumHeight > 0 ? minimumHeight : TestProjector::GetMinimumSettingImageHeight(partitions);
    }
    // Reads the lent frame twice, a little apart: a frame encoded again or
    // freed under the send thread reads differently (and the sanitizers see
    // the race).
    int SendPictureData(CEncodeChunkList* frame) override
    {
        WaitWhileHeld();
        if (stallSends.load() && frame) {
            // A projector that no longer reads: the send waits until its
            // picture channel is shut down, then reads the frame once more.
            const uint64_t first = Checksum(frame);
            stalled = true;
            if (!lumora::test::WaitUntil([&] { return aborts.load() > 0; }, std::chrono::seconds(60)))
                ADD_FAILURE() << "the stalled send's channel was never shut down";
            if (Checksum(frame) != first)
                ++changedUnderSend;
            stallSends = false;
            return -1;
        }
        if (checkFrames.load() && frame) {
            const uint64_t first = Checksum(frame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            if (Checksum(frame) != first)
                ++changedUnderSend;
        }
        return TestProjector::SendPictureData(frame);
    }
    static uint64_t Checksum(CEncodeChunkList* frame)
    {
        uint64_t sum = static_cast<uint64_t>(frame->GetSize());
        for (int i = 0; i < frame->GetSize(); ++i) {
            CEncodeChunk* chunk = frame->GetChunk(i);
            const unsigned char* bytes = chunk->GetBuffer();
            for (int j = 0; bytes && j < chunk->GetBufferSize(); ++j)
                sum = sum * 131 + bytes[j];
        }
        return sum;
    }
    std::atomic<bool> checkFrames{false};
    void AbortPictureSending() override { ++aborts; }
    std::atomic<bool> stallSends{false};
    std::atomic<bool> stalled{false};
    std::atomic<int> aborts{0};
    std::atomic<int> changedUnderSend{0};

    // While held, the send thread stops in its next frame (a peer that
    // stopped reading) until released.
    void HoldSends()
    {
        std::lock_guard lock(holdMutex);
        holding = true;
    }
    void ReleaseSends()
    {
        std::lock_guard lock(holdMutex);
        holding = false;
        holdChanged.notify_all();
    }
    bool IsHeldInSend()
    {
        std::lock_guard lock(holdMutex);
        return heldInSend;
    }

    struct Format {
        int width, height, bpp;
    };
    std::vector<Format> Formats()
    {
        std::lock_guard lock(formatsMutex);
        return formats;
    }
    // Starts projecting in `mode` (1 live, 2 stop, 4 pause; 16 the sub-mode).
    void Project(int mode)
    {
        SetStartedProjection(true);
        SetProjectionMode(mode);
    }

    std::atomic<bool> connected{true};
    std::atomic<bool> mayReceive{true};
    std::atomic<bool> master{false};
    int minimumWidth = 0;
    int minimumHeight = 0;
    std::mutex formatsMutex;
    std::mutex holdMutex;
    std::condition_variable holdChanged;
    bool holding = false;
    bool heldInSend = false;
    void WaitWhileHeld()
    {
        std::unique_lock lock(holdMutex);
        if (!holding)
            return;
        heldInSend = true;
        holdChanged.wait(lock, [&] { return !holding; });
        heldInSend = false;
    }
    std::vector<Format> formats;
};

class CaptureManager : public TestManager {
public:
    CProjector* MakeProjector(_CProjectorInfo*) override
    {
        return makeProjector ? makeProjector(this) : new CaptureProjector(this);
    }
    // For a test whose projectors are a kind of their own (set before the first is added).
    std::function<CaptureProjector*(CProjectorManager*)> makeProjector;
    CaptureProjector* Capture(int id) { return static_cast<CaptureProjector*>(GetProjector(id)); }
};

// Two 320 × 240 displays (ids 1 and 2), the projector manager, the attach
// manager and the performance settings; the projector log is recorded.
class CaptureFixtureBase {
public:
    CaptureFixtureBase()
    {
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, lumora::platform::DisplayGeometry{0, 0, 320, 240, 32, true});
        fake.SetGeometry(2, lumora::platform::DisplayGeometry{320, 0, 320, 240, 32, false});
        displays = std::make_unique<CDisplayManagerMac>();
        displays->CreateDisplayList();
        projectors.Initialize(&controller, 3);
        attach.Initialize(&controller, displays.get(), &projectors, 3);
        performance.Initialize(3, 0, 3);
    }
    virtual ~CaptureFixtureBase()
    {
        attach.RemovePictureControllerList();
        projectors.ClearProjectorListCore();
        displays.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
    }

    // A projector with a panel of `width` × `height`; `dynamic` makes it
    // negotiate its client resolution over `ids`.
    CaptureProjector* Add(int id, uint32_t width = 1280, uint32_t height = 800, bool dynamic = false,
                          const CapBytes& ids = {}, unsigned char platform = 7)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, "127.0.0.1", "127.0.0.2", width, height);
        Capability block;
        block.setPlatform(platform);
        block.setPanelWidth(static_cast<unsigned short>(width));
        block.setPanelHeight(static_cast<unsigned short>(height));
        if (dynamic) {
            block.setSupportClientResolution(true);
            block.setClientResolutionIDs(ids);
        }
        CapBytes bytes = block.serialize();
        std::memset(info.m_ucCapability, 0, sizeof info.m_ucCapability);
        std::memcpy(info.m_ucCapability, bytes.data(), std::min<size_t>(bytes.size(), sizeof info.m_ucCapability));
        info.m_nMinImageWidth = width;
        info.m_nMinImageHeight = height;
        if (projectors.AddProjector(&info) != 0)
            return nullptr;
        CaptureProjector* projector = projectors.Capture(id);
        projector->RequireDynamicClientResolution(dynamic);
        return projector;
    }

    // A test's engine clock (engineClock.Install<...>()). Declared first:
    // goes after the controllers and every capture and send thread.
    lumora::test::OwnedClock engineClock;
    RecordingLog log{&g_pPrjControllerLog};
    lumora::platform::FakeDisplaySystem fake;
    std::unique_ptr<CDisplayManagerMac> displays;
    CProjectionController controller;
    CaptureManager projectors;
    CAttachManager attach;
    CPerformanceInfo performance;
};

// The minimum strategy is chosen by the settings file of the working folder.
class MinimumStrategySettings {
public:
    MinimumStrategySettings()
    {
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        m_dir.write("PerformanceSetting", "OptimizeSending=2\n");
        CPerformanceInfo::ReadSettingFile();
    }
    ~MinimumStrategySettings()
    {
        std::filesystem::current_path(m_previous);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }

private:
    TempDir m_dir;
    std::filesystem::path m_previous;
};

} // namespace lumora::test

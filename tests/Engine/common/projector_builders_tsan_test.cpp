// The channel builders of a network projector are replaced by connects and
// disconnects on the caller's thread while the session thread sets the
// channels up for a projector's channel request (a repeated request
// included). The session thread must only ever use a live builder.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "Engine/common/Encrypt.h"
#include "Engine/common/SessionOwners.h"
#include "ProjectorTestSupport.h"

namespace {

using lumora::test::MakeProjectorInfo;
using lumora::test::TestManager;
using lumora::test::TestProjector;

class ProjectorBuildersFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        Encrypt::initEncrypt();
        manager.Initialize(&controller, 3);
        _CProjectorInfo info = MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2");
        ASSERT_EQ(manager.AddProjector(&info), 0);
        projector = manager.Test(1);
        ASSERT_NE(projector, nullptr);
    }

    CProjectionController controller;
    TestManager manager;
    TestProjector* projector = nullptr;
};

// What the session thread does for one channel request: both channels set
// up, then their identifier messages built. Reports whether the audio
// builder it used was there.
bool HandleChannelRequest(ISessionProjector* session)
{
    session->SetupPictureControlImage();
    session->SetupPictureControlAudio();
    unsigned char id[4] = {0x7F, 0x00, 0x00, 0x01};
    unsigned char out[64];
    unsigned int length = 0;
    session->CreateIdentifierPicture(id, 0, out, &length);
    length = 0;
    return session->CreateIdentifierAudio(id, 0, out, &length) == 0 && length == 36;
}

TEST_F(ProjectorBuildersFixture, ChannelRequestsDuringReconnectsUseLiveBuilders)
{
    // Enough replacements overlapping enough requests that use a builder
    // for a freed one to be reached without the shared ownership; the
    // counts are reached by both threads running, not by a clock.
    constexpr int kMinimumCycles = 2000;
    constexpr int kMinimumRequestsWithAudio = 500;

    std::atomic<bool> reconnecting{true};
    std::atomic<bool> sessionStarted{false};
    std::atomic<int> requestsWithAudio{0};
    ISessionProjector* session = projector;

    std::thread sessionThread([&] {
        sessionStarted = true;
        while (reconnecting.load()) {
            if (HandleChannelRequest(session))
                ++requestsWithAudio;
        }
    });
    while (!sessionStarted.load())
        std::this_thread::yield();

    std::wstring keyword = L"abcd";
    int cycles = 0;
    int failures = 0;
    while (cycles < kMinimumCycles || requestsWithAudio.load() < kMinimumRequestsWithAudio) {
        if (projector->ConnectProjector(keyword.data(), 0, nullptr, true, false, 0) != 0)
            ++failures;
        std::this_thread::yield();
        if (projector->DisconnectProjector(false) != 0)
            ++failures;
        ++cycles;
    }
    reconnecting = false;
    sessionThread.join();
    EXPECT_EQ(failures, 0);

    // The builders a last connect put in place serve the next request.
    ASSERT_EQ(projector->ConnectProjector(keyword.data(), 0, nullptr, true, false, 0), 0);
    EXPECT_TRUE(HandleChannelRequest(session));
    EXPECT_EQ(projector->DisconnectProjector(false), 0);
    EXPECT_FALSE(HandleChannelRequest(session)) << "a disconnect drops the audio builder";
}

} // namespace

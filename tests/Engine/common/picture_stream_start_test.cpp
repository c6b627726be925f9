// The start of a picture stream as the projector reads it: each opening of
// the picture channel begins a stream that the projector can only read from
// a screen format on. The session thread opens the channel and lets the
// sending go; the capture and the projector's send thread send the format
// and the pictures. Whatever the order in which their steps meet, the first
// message of a stream is its screen format. The test plays the session
// thread and the capture thread itself, so each order below is made, never
// waited for; the projector's send thread and the picture channel (a socket
// pair whose far end is the projector) are the real ones.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/common/PictureStreamFormat.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "PictureControllerTestSupport.h"
#include "support/WaitUntil.h"

using namespace lumora::test;

namespace {

namespace ps = picture_stream;

// A guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{30};

// A session client whose picture channel is the near end of a socket pair.
class ChannelClient : public RecordingProjectionClient {
public:
    // Closes the channel open before, as a session does before it opens the
    // channel again.
    void OpenPictureChannel(int descriptor)
    {
        StopPConPicture();
        m_nPconPictureSocket = descriptor;
        m_bConnectingPconPicture = true;
    }
};

// A projector whose screen formats and pictures go through the network
// layer and the picture stream builder onto its picture channel.
class ChannelProjector : public CaptureProjector {
public:
    using CaptureProjector::CaptureProjector;
    void Initialize(_CProjectorInfo* info) override
    {
        CaptureProjector::Initialize(info);
        channelClient = new ChannelClient();
        ReplaceClient(channelClient);
    }
    int ChangeConfiguration(int width, int height, int bpp, int displayWidth, int displayHeight, int workX, int workY,
                            int workWidth, int workHeight, bool flag) override
    {
        return CProjectorNetwork::ChangeConfiguration(width, height, bpp, displayWidth, displayHeight, workX, workY,
                                                      workWidth, workHeight, flag);
    }
    int SendPictureData(CEncodeChunkList* frame) override
    {
        WaitWhileHeld();
        return SendPictureWithFailureRule(frame, L"ChannelProjector::SendPictureData");
    }
    // The session thread's steps: the channel opens (the sending paused
    // until the projector orders it), then the projector's restart lets
    // the sending go and is recorded.
    void OpenPictureChannel(int descriptor)
    {
        channelClient->SetStatus(VaskClientStatus::Pause);
        mayReceive = false;
        channelClient->OpenPictureChannel(descriptor);
        SetupPictureControlImage();
    }
    void LetSendingGo()
    {
        channelClient->SetStatus(VaskClientStatus::Sending);
        mayReceive = true;
    }
    void RecordRestart() { ReceiveServerControl(ServerControlState::kReceived); }

    ChannelClient* channelClient = nullptr;
};

// The projector's end of one opening of the picture channel: reads the
// stream as it comes and tells its messages apart.
class ProjectorEnd {
public:
    enum class Kind { kScreenFormat, kPicture, kOther };

    ProjectorEnd()
    {
        int pair[2] = {-1, -1};
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
            ADD_FAILURE() << "socketpair: " << std::strerror(errno);
            return;
        }
        near_ = pair[0];
        far_ = pair[1];
        reader_ = std::thread([this] { Read(); });
    }
    ~ProjectorEnd()
    {
        if (far_ == -1)
            return;
        ::shutdown(far_, SHUT_RDWR);
        reader_.join();
        ::close(far_);
    }
    ProjectorEnd(const ProjectorEnd&) = delete;
    ProjectorEnd& operator=(const ProjectorEnd&) = delete;

    // The session's end, given to the session client (which closes it).
    int Near() const { return near_; }

    std::vector<Kind> Messages()
    {
        std::lock_guard lock(mutex_);
        std::vector<Kind> kinds;
        size_t position = 0;
        while (position + ps::kStreamHeaderSize < bytes_.size()) {
            const uint8_t first = bytes_[position + ps::kStreamHeaderSize];
            uint32_t little = 0;
            std::memcpy(&little, &bytes_[position + ps::kStreamHeaderLengthOffset], sizeof little);
            const uint32_t big = __builtin_bswap32(little);
            const bool format = first == ps::kScreenFormatType || first == ps::kScreenFormatWorkAreaType;
            const uint32_t length = format && little < (1u << 16) ? little : big;
            const size_t end = position + ps::kStreamHeaderSize + length;
            if (end > bytes_.size())
                break;
            // A picture message begins with two zero bytes.
            kinds.push_back(format ? Kind::kScreenFormat : first == 0 ? Kind::kPicture : Kind::kOther);
            position = end;
        }
        return kinds;
    }
    bool HasPicture()
    {
        for (Kind kind : Messages()) {
            if (kind == Kind::kPicture)
                return true;
        }
        return false;
    }

private:
    void Read()
    {
        unsigned char chunk[65536];
        while (true) {
            const ssize_t count = ::recv(far_, chunk, sizeof chunk, 0);
            if (count <= 0)
                return;
            std::lock_guard lock(mutex_);
            bytes_.insert(bytes_.end(), chunk, chunk + count);
        }
    }

    int near_ = -1;
    int far_ = -1;
    std::mutex mutex_;
    std::vector<unsigned char> bytes_;
    std::thread reader_;
};

// One projector of a panel the size of the display, which takes screen
// formats, live, its send thread running; the controller of the generation
// under test, prepared, captured from by the test.
class StreamStart : public ::testing::TestWithParam<int>, public CaptureFixtureBase {
protected:
    void SetUp() override
    {
        projectors.makeProjector = [](CProjectorManager* manager) { return new ChannelProjector(manager); };
        projector = static_cast<ChannelProjector*>(Add(1, 320, 240));
        ASSERT_NE(projector, nullptr);
        projector->GetCapability()->setSupportDynamicResolutionChange(true);
        projector->MakeBuilders(false);
        ASSERT_EQ(projector->StartProjection(), 0);
        projector->Project(CPictureController::kModeLive);
        attach.SetApplicationType(GetParam());
        ASSERT_EQ(attach.CreatePictureController(1, 1), 0);
        controller = attach.GetPictureController(1);
        ASSERT_NE(controller, nullptr);
        ASSERT_EQ(controller->PrepareProjection(), 0);
        ASSERT_EQ(controller->StartCapture(), 0);
    }
    void TearDown() override
    {
        if (controller)
            controller->EndCapture();
    }

    // One capture cycle, when one is due, up to the end of its send.
    void CaptureOnce()
    {
        bool nonSend = false;
        if (controller->RequireCaptureProccess(&nonSend))
            controller->CaptureProccess(false);
        ASSERT_TRUE(WaitUntil([&] { return !projector->IsNowSending(); }, kWaitLimit));
    }
    // Cycles until `end` has a picture: each look that finds none captures
    // once more (a changed area, so there is something to send).
    void CaptureUntilPicture(ProjectorEnd& end)
    {
        int cycle = 0;
        const bool pictured = WaitUntil(
            [&] {
                if (end.HasPicture())
                    return true;
                fake.Damage(1, {{(cycle % 30) * 10, 0, 10, 10}});
                ++cycle;
                CaptureOnce();
                return end.HasPicture();
            },
            kWaitLimit);
        ASSERT_TRUE(pictured) << "the stream never got a picture";
    }

    ChannelProjector* projector = nullptr;
    CPictureController* controller = nullptr;
};

void ExpectStartsWithScreenFormat(ProjectorEnd& end)
{
    const std::vector<ProjectorEnd::Kind> kinds = end.Messages();
    ASSERT_FALSE(kinds.empty());
    EXPECT_EQ(kinds.front(), ProjectorEnd::Kind::kScreenFormat)
        << "the projector cannot place a picture that comes before any screen format (" << kinds.size()
        << " messages)";
}

// The session thread has let the sending go but not yet recorded the
// projector's restart when a whole capture is handed over and sent.
TEST_P(StreamStart, APictureCapturedBeforeTheRestartIsRecordedComesAfterTheFormat)
{
    ProjectorEnd end;
    projector->OpenPictureChannel(end.Near());
    projector->LetSendingGo();
    CaptureOnce();
    projector->RecordRestart();
    CaptureUntilPicture(end);
    ExpectStartsWithScreenFormat(end);
}

// A frame lent while one stream ran is written after the channel opened
// again and the new stream's restart was recorded.
TEST_P(StreamStart, AFrameLentToTheStreamBeforeIsNotTheNextStreamsFirst)
{
    ProjectorEnd first;
    projector->OpenPictureChannel(first.Near());
    projector->LetSendingGo();
    projector->RecordRestart();
    CaptureUntilPicture(first);
    ExpectStartsWithScreenFormat(first);

    projector->HoldSends();
    fake.Damage(1, {{0, 0, 40, 40}});
    bool nonSend = false;
    ASSERT_TRUE(controller->RequireCaptureProccess(&nonSend));
    ASSERT_EQ(controller->CaptureProccess(false), CPictureController::kCaptureSent);
    ASSERT_TRUE(WaitUntil([&] { return projector->IsHeldInSend(); }, kWaitLimit));

    ProjectorEnd second;
    projector->OpenPictureChannel(second.Near());
    projector->LetSendingGo();
    projector->RecordRestart();
    projector->ReleaseSends();
    ASSERT_TRUE(WaitUntil([&] { return !projector->IsNowSending(); }, kWaitLimit));
    CaptureUntilPicture(second);
    ExpectStartsWithScreenFormat(second);
}

INSTANTIATE_TEST_SUITE_P(Generations, StreamStart,
                         ::testing::Values(CProjector::kApplicationTypeTRV10, CProjector::kApplicationTypeTRV),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == CProjector::kApplicationTypeTRV ? "Older" : "MultiUser");
                         });

} // namespace

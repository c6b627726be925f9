// What each projector generation does after a picture send the projector
// failed: the older one pauses the sending thread for a second and reports
// the failure; the multi-user one reports it at once, or, when the projector
// reset the channel, waits for the reconnect instead. The sends fail for real
// on a loopback connection that the test shuts or that its far end resets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorTRV.h"
#include "Engine/common/CProjectorTRV10.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Clock/Clock.h"
#include "RecordingLog.h"

namespace {

// A connected loopback TCP pair on an ephemeral port.
struct LoopbackPair {
    int near = -1;
    int far = -1;

    LoopbackPair()
    {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener, 1) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            if (listener >= 0)
                ::close(listener);
            return;
        }
        near = ::socket(AF_INET, SOCK_STREAM, 0);
        if (near >= 0 && ::connect(near, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
            far = ::accept(listener, nullptr, nullptr);
        ::close(listener);
    }
    ~LoopbackPair()
    {
        if (far >= 0)
            ::close(far);
    }
    // The far end goes with a reset; returns once the near end has seen it.
    bool ResetFarEnd()
    {
        linger abort{1, 0};
        ::setsockopt(far, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        ::close(far);
        far = -1;
        pollfd event{near, POLLIN, 0};
        return ::poll(&event, 1, 10000) == 1 && (event.revents & (POLLERR | POLLHUP | POLLIN)) != 0;
    }
};

// A session client whose picture channel is the given socket, in a session
// that is sending; it records the error notices its projector posts.
template <class Client>
class ChannelClient : public Client {
public:
    void OpenPictureChannel(int fd)
    {
        this->m_nPconPictureSocket = fd;
        this->m_bConnectingPconPicture = true;
        this->m_nConnectStatus = VaskClientStatus::Sending;
    }
    int CallbackMessage(int code, void* data, int size) override
    {
        CONNECT_RETINFO record{};
        if (data && size >= static_cast<int>(sizeof record))
            std::memcpy(&record, data, sizeof record);
        std::lock_guard<std::mutex> lock(mutex);
        notices.push_back({code, record});
        return 0;
    }
    struct Notice {
        int code;
        CONNECT_RETINFO record;
    };
    std::mutex mutex;
    std::vector<Notice> notices;
};

// A projector of a generation, without a manager, whose failures are always
// reported (the report rules themselves need a whole session).
template <class Generation>
class SendingProjector : public Generation {
public:
    SendingProjector() : Generation(nullptr)
    {
        _CProjectorInfo info;
        info.m_ProjectorID = 5;
        info.m_cLocalIPAddr.SetAddr("127.0.0.1");
        this->Initialize(&info);
    }
    bool VerifyPconError(bool) override { return true; }
    void UsePictureChannel(CVaskProjectionClient* client)
    {
        this->SetVaskProjectionClientForTesting(client);
        this->ReplaceControlCommands(this->CreatePictureControlCommand(), nullptr);
        this->SetupPictureControlImage();
    }
};

struct Outcome {
    int result = 0;
    uint64_t pausedUs = 0;
    std::vector<int> noticeCodes;
    int place = 0;
    int cause = 0;
    bool waitsForReconnect = false;
};

// One picture send over a channel whose far end reset it, or which this end
// shut, first.
template <class Generation, class Client>
Outcome SendOverBrokenChannel(bool reset)
{
    lumora::platform::ManualClock clock;
    lumora::platform::Clock* previous = lumora::platform::InstallClockForTesting(&clock);
    Outcome outcome;
    {
        LoopbackPair pair;
        EXPECT_GE(pair.far, 0);
        auto projector = std::make_unique<SendingProjector<Generation>>();
        auto* client = new ChannelClient<Client>();
        projector->UsePictureChannel(client);
        client->OpenPictureChannel(pair.near); // the client closes it
        if (reset)
            EXPECT_TRUE(pair.ResetFarEnd());
        else
            ::shutdown(pair.near, SHUT_WR);

        CEncodeChunkList frame;
        const uint64_t before = clock.NowMicroseconds();
        outcome.result = projector->SendPictureData(&frame);
        outcome.pausedUs = clock.NowMicroseconds() - before;
        outcome.waitsForReconnect = projector->IsWaitReconnect();
        std::lock_guard<std::mutex> lock(client->mutex);
        for (const auto& notice : client->notices)
            outcome.noticeCodes.push_back(notice.code);
        if (!client->notices.empty()) {
            outcome.place = client->notices.back().record.nRetCategory;
            outcome.cause = client->notices.back().record.nRetCause;
            EXPECT_EQ(client->notices.back().record.nRetCode, -406);
        }
    }
    lumora::platform::InstallClockForTesting(previous);
    return outcome;
}

constexpr int kPicturePlace = 99;
constexpr int kNoticeError = 2;

TEST(ProjectorSendFailure, EachGenerationReactsByItsOwnRule)
{
    struct Case {
        const char* name;
        const char* logName;
        Outcome (*send)(bool reset);
        bool reset;
        int result;
        uint64_t pausedUs;
        bool notice;
        int cause;
        bool waits;
    };
    const auto older = &SendOverBrokenChannel<CProjectorTRV, CVaskProjectionClientTRV>;
    const auto multiUser = &SendOverBrokenChannel<CProjectorTRV10, CVaskProjectionClientTRV10>;
    constexpr uint64_t kSecond = 1000 * 1000;
    const Case cases[] = {
        // name, log name, generation, reset, result, pause, notice, cause, waits
        {"older, channel shut", "CProjectorTRV::SendPictureData", older, false, 12, kSecond, true, 12, false},
        {"older, channel reset", "CProjectorTRV::SendPictureData", older, true, 1, kSecond, true, 1, false},
        {"multi-user, channel shut", "CProjectorTRV10::SendPictureData", multiUser, false, 12, 0, true, 12, false},
        {"multi-user, channel reset", "CProjectorTRV10::SendPictureData", multiUser, true, 1, 0, false, 0, true},
    };
    for (const Case& item : cases) {
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        const Outcome outcome = item.send(item.reset);
        // The failure's line names the generation's own operation.
        const std::string failure = std::string(item.logName) + ". ";
        const std::string error = "Error SendPconPictureData (nErrorCode=" + std::to_string(item.result) + ")";
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(failure, 0) == 0 && line.find(error) != std::string::npos;
        })) << item.name;
        EXPECT_EQ(outcome.result, item.result) << item.name;
        EXPECT_EQ(outcome.pausedUs, item.pausedUs) << item.name;
        EXPECT_EQ(outcome.waitsForReconnect, item.waits) << item.name;
        if (item.notice) {
            EXPECT_EQ(outcome.noticeCodes, std::vector<int>{kNoticeError}) << item.name;
            EXPECT_EQ(outcome.place, kPicturePlace) << item.name;
            EXPECT_EQ(outcome.cause, item.cause) << item.name;
        } else {
            EXPECT_TRUE(outcome.noticeCodes.empty()) << item.name;
        }
    }
}

} // namespace

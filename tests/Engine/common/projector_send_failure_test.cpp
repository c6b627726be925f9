// What each projector generation does after a picture or sound send the
// projector failed: the older one pauses the sending thread for a second and
// reports the failure; the multi-user one reports it at once, or, when the
// projector reset the channel, waits for the reconnect instead. The sends
// fail for real on a loopback connection that the test shuts or that its far
// end resets.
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
#include "Engine/common/CMemList.h"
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

// A session client whose picture or audio channel is the given socket, in a
// session that is sending; it records the error notices its projector posts.
template <class Client>
class ChannelClient : public Client {
public:
    void OpenChannel(int fd, bool audio)
    {
        (audio ? this->m_nPconAudioSocket : this->m_nPconPictureSocket) = fd;
        (audio ? this->m_bConnectingPconAudio : this->m_bConnectingPconPicture) = true;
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
// reported and whose sound may always go (the rules for both need a whole
// session).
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
    bool GetNewUpdateCanAudioSendingFlg() override { return true; }
    void UseChannels(CVaskProjectionClient* client)
    {
        this->SetVaskProjectionClientForTesting(client);
        this->ReplaceControlCommands(this->CreatePictureControlCommand(), this->CreatePictureControlCommand());
        this->SetupPictureControlImage();
        this->SetupPictureControlAudio();
        this->UpdateCanAudioSendingFlg(true);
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

// One send over a channel whose far end reset it, or which this end shut,
// first.
template <class Generation, class Client>
Outcome SendOverBrokenChannel(bool audio, bool reset)
{
    lumora::platform::ManualClock clock;
    lumora::platform::Clock* previous = lumora::platform::InstallClockForTesting(&clock);
    Outcome outcome;
    {
        LoopbackPair pair;
        EXPECT_GE(pair.far, 0);
        auto projector = std::make_unique<SendingProjector<Generation>>();
        auto* client = new ChannelClient<Client>();
        projector->UseChannels(client);
        client->OpenChannel(pair.near, audio); // the client closes it
        if (reset)
            EXPECT_TRUE(pair.ResetFarEnd());
        else
            ::shutdown(pair.near, SHUT_WR);

        CEncodeChunkList frame;
        CMemList blocks;
        const uint64_t before = clock.NowMicroseconds();
        outcome.result = audio ? projector->SendAudioData(&blocks) : projector->SendPictureData(&frame);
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

constexpr int kNoticeError = 2;

TEST(ProjectorSendFailure, EachGenerationReactsByItsOwnRule)
{
    struct Case {
        const char* name;
        Outcome (*send)(bool audio, bool reset);
        bool audio;
        bool reset;
        int result;
        uint64_t pausedUs;
        int place; // of the error notice; 0: none
        bool waits;
        const char* logLine; // a line of the failure, from its function's name on
    };
    const auto older = &SendOverBrokenChannel<CProjectorTRV, CVaskProjectionClientTRV>;
    const auto multiUser = &SendOverBrokenChannel<CProjectorTRV10, CVaskProjectionClientTRV10>;
    constexpr uint64_t kSecond = 1000 * 1000;
    const Case cases[] = {
        {"older, pictures, shut", older, false, false, 12, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=12)"},
        {"older, pictures, reset", older, false, true, 1, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=1)"},
        {"older, sound, shut", older, true, false, 12, kSecond, 98, false,
         "CProjectorTRV::SendAudioData. * Error SendPconAudioData (nErroCode=12)"},
        {"older, sound, reset", older, true, true, 1, kSecond, 98, false,
         "CProjectorTRV::SendAudioData. * Error SendPconAudioData (nErroCode=1)"},
        {"multi-user, pictures, shut", multiUser, false, false, 12, 0, 99, false,
         "CProjectorTRV10::SendPictureData. * projectorID=5, CallbackMeaage"},
        {"multi-user, pictures, reset", multiUser, false, true, 1, 0, 0, true,
         "CProjectorTRV10::SendPictureData. * projectorID=5, SetWaitReconnect(true)"},
        {"multi-user, sound, shut", multiUser, true, false, 12, 0, 98, false,
         "CProjectorTRV10::SendAudioData. * projectorID=5, CallbackMessage"},
        {"multi-user, sound, reset", multiUser, true, true, 1, 0, 0, true,
         "CProjectorTRV10::SendAudioData. * projectorID=5, SetWaitReconnect(true)"},
    };
    for (const Case& item : cases) {
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        const Outcome outcome = item.send(item.audio, item.reset);
        EXPECT_EQ(outcome.result, item.result) << item.name;
        EXPECT_EQ(outcome.pausedUs, item.pausedUs) << item.name;
        EXPECT_EQ(outcome.waitsForReconnect, item.waits) << item.name;
        if (item.place != 0) {
            EXPECT_EQ(outcome.noticeCodes, std::vector<int>{kNoticeError}) << item.name;
            EXPECT_EQ(outcome.place, item.place) << item.name;
            EXPECT_EQ(outcome.cause, item.result) << item.name;
        } else {
            EXPECT_TRUE(outcome.noticeCodes.empty()) << item.name;
        }
        // The line's source-line number, where the '*' is, may be any.
        const std::string expected = item.logLine;
        const std::string head = expected.substr(0, expected.find('*'));
        const std::string tail = expected.substr(expected.find('*') + 1);
        const std::vector<std::string> lines = log.Lines();
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.rfind(head, 0) == 0 && line.size() > tail.size() &&
                   line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
        })) << item.name;
    }
}

} // namespace

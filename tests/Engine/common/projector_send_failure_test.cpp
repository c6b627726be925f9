// What each projector generation does after a picture or sound send the
// projector failed: the older one pauses the sending thread for a second and
// reports the failure; the multi-user one reports it at once, or, when the
// projector reset the channel, waits for the reconnect instead. A reset reads
// the same whether the send meets it as ECONNRESET or, after the projector's
// FIN, as EPIPE. The sends fail for real on a loopback connection whose far
// end resets it or closes it and then resets, or on a socket with no peer.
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
    // The far end closes (FIN); the near end's next write is answered with a
    // reset, and the sends after it fail with EPIPE. Returns once the near
    // end has seen the reset.
    bool CloseFarEndThenReset()
    {
        ::close(far);
        far = -1;
        pollfd ended{near, POLLIN, 0};
        if (::poll(&ended, 1, 10000) != 1)
            return false;
        const char byte = 0;
        if (::send(near, &byte, 1, MSG_NOSIGNAL) != 1)
            return false;
        // Only the reset brings the hang-up: the FIN alone ended reading.
        pollfd reset{near, 0, 0};
        return ::poll(&reset, 1, 10000) == 1 && (reset.revents & POLLHUP) != 0;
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
    void OpenControl(int fd) { this->m_nVaskSocket = fd; }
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

enum class Break {
    Reset,             // the far end resets: ECONNRESET
    CloseThenReset,    // the far end closes, then resets: EPIPE
    NoPeer,            // a socket with no peer: EDESTADDRREQ, not a reset
    AllCloseThenReset, // as CloseThenReset, and the control connection closes too
};

// One send over a channel broken first as `how` says.
template <class Generation, class Client>
Outcome SendOverBrokenChannel(bool audio, Break how)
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
        if (how == Break::NoPeer) {
            client->OpenChannel(::socket(AF_INET, SOCK_DGRAM, 0), audio); // the client closes it
            ::close(pair.near);
        } else {
            client->OpenChannel(pair.near, audio); // the client closes it
        }
        std::unique_ptr<LoopbackPair> control;
        if (how == Break::AllCloseThenReset) {
            control = std::make_unique<LoopbackPair>();
            client->OpenControl(control->near); // the client closes it
            ::close(control->far);
            control->far = -1;
        }
        if (how == Break::Reset) {
            EXPECT_TRUE(pair.ResetFarEnd());
        } else if (how == Break::CloseThenReset || how == Break::AllCloseThenReset) {
            EXPECT_TRUE(pair.CloseFarEndThenReset());
        }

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
        Outcome (*send)(bool audio, Break how);
        bool audio;
        Break how;
        int result;
        uint64_t pausedUs;
        int place; // of the error notice; 0: none
        bool waits;
        const char* logLine; // a line of the failure, from its function's name on
    };
    const auto older = &SendOverBrokenChannel<CProjectorTRV, CVaskProjectionClientTRV>;
    const auto multiUser = &SendOverBrokenChannel<CProjectorTRV10, CVaskProjectionClientTRV10>;
    constexpr uint64_t kSecond = 1000 * 1000;
    constexpr Break kReset = Break::Reset;
    constexpr Break kFinReset = Break::CloseThenReset;
    constexpr Break kNoPeer = Break::NoPeer;
    constexpr Break kAllFinReset = Break::AllCloseThenReset;
    const Case cases[] = {
        {"older, pictures, no peer", older, false, kNoPeer, 12, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=12)"},
        {"older, pictures, reset", older, false, kReset, 1, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=1)"},
        {"older, pictures, FIN then reset", older, false, kFinReset, 1, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=1)"},
        {"older, sound, no peer", older, true, kNoPeer, 12, kSecond, 98, false,
         "CProjectorTRV::SendAudioData. * Error SendPconAudioData (nErroCode=12)"},
        {"older, sound, reset", older, true, kReset, 1, kSecond, 98, false,
         "CProjectorTRV::SendAudioData. * Error SendPconAudioData (nErroCode=1)"},
        {"older, sound, FIN then reset", older, true, kFinReset, 1, kSecond, 98, false,
         "CProjectorTRV::SendAudioData. * Error SendPconAudioData (nErroCode=1)"},
        {"older, pictures, all closed", older, false, kAllFinReset, 1, kSecond, 99, false,
         "CProjectorTRV::SendPictureData. * projectorID=5, Error SendPconPictureData (nErrorCode=1)"},
        {"multi-user, pictures, no peer", multiUser, false, kNoPeer, 12, 0, 99, false,
         "CProjectorTRV10::SendPictureData. * projectorID=5, CallbackMeaage"},
        {"multi-user, pictures, reset", multiUser, false, kReset, 1, 0, 0, true,
         "CProjectorTRV10::SendPictureData. * projectorID=5, SetWaitReconnect(true)"},
        {"multi-user, pictures, FIN then reset", multiUser, false, kFinReset, 1, 0, 0, true,
         "CProjectorTRV10::SendPictureData. * projectorID=5, SetWaitReconnect(true)"},
        {"multi-user, sound, no peer", multiUser, true, kNoPeer, 12, 0, 98, false,
         "CProjectorTRV10::SendAudioData. * projectorID=5, CallbackMessage"},
        {"multi-user, sound, reset", multiUser, true, kReset, 1, 0, 0, true,
         "CProjectorTRV10::SendAudioData. * projectorID=5, SetWaitReconnect(true)"},
        {"multi-user, sound, FIN then reset", multiUser, true, kFinReset, 1, 0, 0, true,
         "CProjectorTRV10::SendAudioData. * projectorID=5, SetWaitReconnect(true)"},
        // With the control connection gone no reconnect can be asked for.
        {"multi-user, pictures, all closed", multiUser, false, kAllFinReset, 1, 0, 99, false,
         "CProjectorTRV10::SendPictureData. * projectorID=5, CallbackMeaage"},
        {"multi-user, sound, all closed", multiUser, true, kAllFinReset, 1, 0, 98, false,
         "CProjectorTRV10::SendAudioData. * projectorID=5, CallbackMessage"},
    };
    for (const Case& item : cases) {
        lumora::test::RecordingLog log(&g_pPrjControllerLog);
        const Outcome outcome = item.send(item.audio, item.how);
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

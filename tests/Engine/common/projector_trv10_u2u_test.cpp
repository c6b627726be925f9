// User-to-user commands of the multi-user manager, through the engine's
// requests, the user-to-user step and the handler the session client calls
// for received 278 commands: commands to another user, the receiver's tests,
// thumbnails in both directions, the screen lock, and the disconnect that
// follows the master projector's answer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Engine/common/VaskCommands.h"
#include "TRV10ShareTestSupport.h"

namespace {

using namespace trv10_share_test;

// Unique ids of the two other users in these sessions; in configuration-3 sessions kOther is
// passed as the third argument of Session and acts as the moderator who sends commands.
constexpr uint32_t kOther = 0x200;
constexpr uint32_t kThird = 0x300;

// Adds to ShareBench a recorder for the thumbnail settings the manager hands out, a builder for
// received 278 commands and thumbnail requests, and accessors that read or write user-list state
// under the user-list lock.
class U2UBench : public ShareBench {
protected:
    void SetUp() override
    {
        ShareBench::SetUp();
        // The sink takes the place of the manager's thumbnail hand-off. Each call appends a copy
        // of the info, or nullopt for a null pointer, so tests can check the order of starts and a
        // stop (handed[3]). It returns 0 in every case.
        manager->SetThumbnailSinkForTesting([this](_THUMBNAIL_TRANSFER_INFO* info) {
            handed.push_back(info ? std::optional<_THUMBNAIL_TRANSFER_INFO>(*info) : std::nullopt);
            return 0;
        });
    }
    void TearDown() override
    {
        // Releases the thumbnail bytes that ShareInformationNotify stored in item before the base
        // bench tears down.
        delete[] item.pData;
        ShareBench::TearDown();
    }
    // A received 278 as the session client hands it on.
    int Receive(uint8_t flags, int code, std::optional<uint32_t> from, std::vector<uint32_t> to,
                std::vector<uint32_t> words = {}, const std::vector<uint8_t>& payload = {}, uint8_t lastByte = 0)
    {
        // Only the first seven words are copied and any extra entries are dropped. The receiver
        // tests read flags bit 1 as from the moderator, 2 as to the moderator, 4 as to all and 16
        // as from a projector.
        vask_records::e_command_u2u_command command;
        command.flags = flags;
        command.code = code;
        for (size_t i = 0; i < words.size() && i < 7; ++i)
            command.word[i] = words[i];
        command.lastByte = lastByte;
        // With no sender, no invoice is passed at all and the to list is ignored. The handler
        // accepts that only when flag 16 is set.
        VASK_INVOICE invoice;
        if (from) {
            invoice.from = UserId(*from);
            for (uint32_t uid : to)
                invoice.toList.push_back(UserId(uid));
        }
        VASK_OCTET_STRING octets;
        // An empty payload is passed as a null octet string, not as a zero-length one.
        octets.data = payload.empty() ? nullptr : payload.data();
        octets.length = static_cast<uint32_t>(payload.size());
        // Every command built here arrives as if the session client of the master projector had
        // received it.
        return manager->AnalysisU2UCommand(Projector(kMasterId), &command, from ? &invoice : nullptr,
                                           payload.empty() ? nullptr : &octets);
    }
    // A received disconnect command shows up as an e_ConnectFailed notice with return code -438.
    // The filter keeps other e_ConnectFailed notices out of the count.
    std::vector<trv10_test::Notice> DisconnectNotices()
    {
        std::vector<trv10_test::Notice> out;
        for (const auto& notice : notices.Of(e_ConnectFailed))
            if (notice.record.nRetCode == -438)
                out.push_back(notice);
        return out;
    }
    uint32_t LockState()
    {
        // The lock is taken because the manager reads and writes the same screen-lock status under
        // it.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        return Users()->GetScreenLockStatusInfo()->nStatus;
    }
    void SetLockState(uint32_t state)
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        Users()->GetScreenLockStatusInfo()->nStatus = state;
    }
    // thumbnail=true reads bThumbnailRequested and false reads bScreenLockRequest. An id missing
    // from the list gives false instead of dereferencing null.
    bool Marked(uint32_t uid, bool thumbnail)
    {
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        CUserInfo* user = Users()->GetUserInfoByUniqeID(uid);
        return user && (thumbnail ? user->bThumbnailRequested : user->bScreenLockRequest);
    }
    std::vector<uint8_t> ThumbnailRequest(bool on, bool all, std::vector<uint32_t> ids, int interval, int width = 0,
                                          int height = 0, int ratio = 0, int block = 0, int delay = 0)
    {
        // A 40-byte header followed by 4 bytes per id, with room for at least one id. Two ids give
        // 48 bytes and an empty list gives 44, while nCount stays 0.
        std::vector<uint8_t> bytes(40 + 4 * std::max<size_t>(ids.size(), 1), 0);
        auto* record = reinterpret_cast<_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*>(bytes.data());
        record->nSize = static_cast<uint32_t>(bytes.size());
        record->bRequest = on;
        record->nWidth = width;
        record->nHeight = height;
        record->nJpegCompressionRatio = ratio;
        record->nInterval = interval;
        record->nMaxBlockSize = block;
        record->nDelay = delay;
        record->bAllUsers = all;
        record->nCount = static_cast<uint32_t>(ids.size());
        // The ids are copied raw into the array that starts right after the 40-byte header.
        if (!ids.empty())
            std::memcpy(bytes.data() + 40, ids.data(), ids.size() * 4);
        return bytes;
    }
    // Taking the buffer by value keeps it alive for the whole call.
    int RequestThumbnails(std::vector<uint8_t> bytes)
    {
        return manager->SetSendRequestThumbnailInformation(
            reinterpret_cast<_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*>(bytes.data()));
    }

    // One entry per sink call, in call order; nullopt marks a stop.
    std::vector<std::optional<_THUMBNAIL_TRANSFER_INFO>> handed;
    _SHARE_INFORMATION_MGR_DATA item;
};

// ------------------------------------------------------------ commands to another user

TEST_F(U2UBench, CommandsToAnotherUserReachOnlyThatUser)
{
    // As a participant (configuration 3), commands to other users are refused with -433.
    Session({kOther, kThird}, 3, kOther);
    EXPECT_EQ(manager->SetProjectionModeOtherUser(kThird, 0, 2), -433);
    EXPECT_EQ(manager->DisConnectProjectorOtherUser(kThird, nullptr), -433);
    // As moderator (configuration 4): an unknown id gives -5, one's own id gives -436, and
    // disconnecting a user whose Disconnect flag is set gives -437.
    Session({kOther, kThird}, 4);
    EXPECT_EQ(manager->SetProjectionModeOtherUser(0x999, 0, 2), -5);
    EXPECT_EQ(manager->SetProjectionModeOtherUser(kOwn, 0, 2), -436);
    User(kThird)->Disconnect = true;
    EXPECT_EQ(manager->DisConnectProjectorOtherUser(kThird, nullptr), -437);
    User(kThird)->Disconnect = false;

    struct Case {
        int mode;
        int code;
    };
    // Each case maps a requested mode to the command code sent: mode 1 sends code 2, mode 4 sends
    // 3, and mode 2 sends 4.
    for (const Case& item : {Case{1, 2}, Case{4, 3}, Case{2, 4}}) {
        Master().Clear();
        notices.Clear();
        // A request only marks the user and posts one e_UserListUpdate. The next NextU2UCmd sends
        // one flags-1 command to that user and clears the mark, so a second step sends nothing.
        ASSERT_EQ(manager->SetProjectionModeOtherUser(kOther, 0, item.mode), 0);
        EXPECT_EQ(notices.Of(e_UserListUpdate).size(), 1u);
        EXPECT_EQ(manager->NextU2UCmd(), 0);
        ASSERT_EQ(Master().U2U().size(), 1u);
        EXPECT_EQ(Master().U2U()[0].flags, 1);
        EXPECT_EQ(Master().U2U()[0].code, item.code);
        EXPECT_EQ(Master().U2U()[0].target, kOther);
        EXPECT_EQ(manager->NextU2UCmd(), 0);
        EXPECT_EQ(Master().U2U().size(), 1u) << "sent once";
    }
    // The user reports Play while Stop was commanded: sent again.
    Master().Clear();
    // A status report (flags 2, code -3) with word 1 does not match the last command (mode 2, code
    // 4), so the step sends code 4 again. Word 3 matches it, so nothing is sent.
    EXPECT_EQ(Receive(2, -3, kOther, {kOwn}, {1}), 0);
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].code, 4);
    Master().Clear();
    EXPECT_EQ(Receive(2, -3, kOther, {kOwn}, {3}), 0) << "the status it was told";
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    EXPECT_TRUE(Master().U2U().empty());

    // The disconnect command goes out as code 1 to the named user.
    ASSERT_EQ(manager->DisConnectProjectorOtherUser(kThird, nullptr), 0);
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].code, 1);
    EXPECT_EQ(Master().U2U()[0].target, kThird);

    // A failed send is the step's result and keeps the mark.
    Master().Clear();
    // With sends failing, the step returns the failing send's result and keeps the mark. Trace of
    // U2U records: step one tries kOther (1 record), step two tries kOther and kThird (3 records),
    // and step three succeeds for both (5 records). This shows that failed sends are recorded too.
    Master().result = -1;
    ASSERT_EQ(manager->SetProjectionModeOtherUser(kOther, 0, 1), 0);
    EXPECT_EQ(manager->NextU2UCmd(), -4);
    ASSERT_EQ(manager->DisConnectProjectorOtherUser(kThird, nullptr), 0);
    EXPECT_EQ(manager->NextU2UCmd(), -5) << "the last send's result: the disconnect of the user after";
    Master().result = 0;
    EXPECT_EQ(manager->NextU2UCmd(), 0) << "both marks were kept";
    EXPECT_EQ(Master().U2U().size(), 5u);
}

TEST_F(U2UBench, ParticipantReportsItsStatusToTheModerator)
{
    // Configuration 3 with kOther as moderator: the participant owes the moderator a status
    // notice.
    Session({kOther}, 3, kOther);
    {
        // The user list is written under its lock, as the manager itself does.
        CStLock lock(&sSYNCRO_NAME_ACCESS_USER_LIST, true);
        Users()->GetUserInfoMySelf()->ProjectionStatus = 4; // Pause
        Users()->GetUserInfoByUniqeID(kOther)->bModeratorNoticePending = true;
    }
    // The step sends one flags-2 code -3 report to the moderator. Projection status 4 goes out as
    // status word 2, and the pending flag is cleared.
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].flags, 2);
    EXPECT_EQ(Master().U2U()[0].code, -3);
    EXPECT_EQ(Master().U2U()[0].status, 2u);
    EXPECT_EQ(Master().U2U()[0].target, kOther);
    EXPECT_FALSE(User(kOther)->bModeratorNoticePending);
}

TEST_F(U2UBench, DisconnectCommandPostsOnlyTheDisconnectNotice)
{
    Session({kOther}, 3, kOther);
    // A flags-1 code-1 command from the moderator to this user posts exactly one notice, with
    // nothing else alongside it.
    EXPECT_EQ(Receive(1, 1, kOther, {kOwn}), 0);
    const auto posted = notices.All();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].code, e_ConnectFailed);
    EXPECT_EQ(posted[0].record.nRetCode, -438);
    EXPECT_EQ(posted[0].record.nRetCategory, 0);
    EXPECT_EQ(posted[0].record.nRetCause, 0);
    EXPECT_EQ(posted[0].record.nProjectorID, kMasterId);
}

TEST_F(U2UBench, ModeratorsModeCommandsSetTheirOwnMode)
{
    struct Case {
        int code;
        int mode; // the projection mode parameter afterwards
    };
    // After code 3 the mode parameter is 4, after code 4 it is 2, and after code 2 it is 1. None
    // of these posts the -438 disconnect notice.
    const Case cases[] = {{3, 4}, {4, 2}, {2, 1}}; // pause, stop, then play again
    Session({kOther}, 3, kOther);
    for (const Case& item : cases) {
        notices.Clear();
        EXPECT_EQ(Receive(1, item.code, kOther, {kOwn}), 0) << item.code;
        int mode = 0;
        // -1 is passed as the first argument of GetProjectionModeParameter to read back the mode
        // parameter.
        manager->GetProjectionModeParameter(-1, &mode);
        EXPECT_EQ(mode, item.mode) << item.code;
        EXPECT_TRUE(DisconnectNotices().empty()) << item.code;
    }
}

// ------------------------------------------------------------ the receiver's tests

TEST_F(U2UBench, ReceiverTestsAsOneTable)
{
    // Who the invoice names as sender: kOther (the moderator in configuration 3), this user,
    // kThird, or no invoice at all.
    enum Sender { Moderator, Self, Other, None };
    struct Case {
        const char* name;
        uint8_t flags;
        int configuration;
        Sender sender;
        bool targeted;
        bool accepted;
    };
    // Each row sends the disconnect command (code 1) as a probe: accepted means exactly one -438
    // notice. Flag 1 needs a participant receiver, kOther as sender and this user among the
    // targets. Flag 2 needs a moderator receiver. Flag 4 passes in any configuration except from
    // oneself. Flag 16 passes without an invoice and skips the moderator test, but fails when the
    // invoice names oneself. Flag 0 needs a target.
    const Case cases[] = {
        {"from moderator to participant", 1, 3, Moderator, true, true},
        {"from moderator, not targeted", 1, 3, Moderator, false, false},
        {"from moderator to a moderator", 1, 4, Other, true, false},
        {"from moderator in collaboration", 1, 2, Other, true, false},
        {"claimed moderator, other sender", 1, 3, Other, true, false},
        {"to moderator, received by moderator", 2, 4, Other, true, true},
        {"to moderator, received by participant", 2, 3, Moderator, true, false},
        {"to all, any configuration", 4, 2, Other, false, true},
        {"to all, echoed back to its sender", 4, 2, Self, false, false},
        {"to all, participant", 4, 3, Moderator, false, true},
        {"from projector, no invoice", 16, 2, None, false, true},
        {"from projector skips the moderator test", 16 | 1, 2, None, false, true},
        {"from projector with an invoice from self", 16, 2, Self, false, false},
        {"plain, targeted", 0, 2, Other, true, true},
        {"plain, not targeted", 0, 2, Other, false, false},
    };
    for (const Case& item : cases) {
        // Each row starts its own session, so earlier rows do not set the configuration for later
        // ones.
        Session({kOther, kThird}, item.configuration, kOther);
        notices.Clear();
        std::optional<uint32_t> from;
        switch (item.sender) {
        case Moderator: from = kOther; break;
        case Self: from = kOwn; break;
        case Other: from = kThird; break;
        case None: break;
        }
        // This user comes second in the targeted list, so a match does not depend on being first.
        const std::vector<uint32_t> to =
            item.targeted ? std::vector<uint32_t>{kThird, kOwn} : std::vector<uint32_t>{kThird};
        EXPECT_EQ(Receive(item.flags, 1, from, to), 0) << item.name;
        EXPECT_EQ(DisconnectNotices().size(), item.accepted ? 1u : 0u) << item.name;
    }
    // With no invoice and no projector flag, or with a null command, the handler returns -1. A
    // refusal (-2) and an unknown code still return 0 and post nothing checked here.
    EXPECT_EQ(Receive(0, 1, std::nullopt, {}), -1) << "no invoice without the projector flag";
    EXPECT_EQ(manager->AnalysisU2UCommand(Projector(kMasterId), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(Receive(0, -2, kThird, {kOwn}, {1, 2, 3}), 0) << "a refusal is only logged";
    EXPECT_EQ(Receive(0, 99, kThird, {kOwn}), 0) << "unknown code";
}

// ------------------------------------------------------------ thumbnails

TEST_F(U2UBench, ThumbnailRequestForTwoOfFiveUsers)
{
    const std::vector<uint32_t> others = {0x201, 0x202, 0x203, 0x204};
    // This user plus four others makes five. Only 0x202 and 0x204 are named below.
    Session(others, 3, 0x201);
    // A participant cannot request thumbnails (-433). Without the thumbnail-support flag the
    // request gives -460, and an empty list without bAllUsers gives -5.
    EXPECT_EQ(RequestThumbnails(ThumbnailRequest(true, false, {0x202}, 0)), -433);
    Session(others, 4);
    manager->SetSupportRWDThumbnailFlg(false);
    EXPECT_EQ(RequestThumbnails(ThumbnailRequest(true, false, {0x202}, 0)), -460);
    manager->SetSupportRWDThumbnailFlg(true);
    EXPECT_EQ(RequestThumbnails(ThumbnailRequest(true, false, {}, 0)), -5);

    // Only the listed users are marked. The step sends one flags-1 command with the
    // thumbnail-request selection and subCode 1. Its values are width, height, ratio, block size
    // and delay, in that order: 320, 200, 70, 2048, 250.
    ASSERT_EQ(RequestThumbnails(ThumbnailRequest(true, false, {0x202, 0x204}, 0, 320, 200, 70, 2048, 250)), 0);
    EXPECT_FALSE(Marked(0x201, true));
    EXPECT_TRUE(Marked(0x202, true));
    EXPECT_FALSE(Marked(0x203, true));
    EXPECT_TRUE(Marked(0x204, true));
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    const SentU2U sent = Master().U2U()[0];
    EXPECT_EQ(sent.flags, 1);
    EXPECT_EQ(sent.selection, e_U2U_COMMAND_TARGET_THUMBNAIL_REQUEST);
    EXPECT_EQ(sent.data.subCode, 1u);
    EXPECT_EQ(std::vector<uint32_t>(sent.data.value, sent.data.value + 5),
              (std::vector<uint32_t>{320, 200, 70, 2048, 250}));
    // With interval 0 the request is sent once and then turned off.
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    EXPECT_EQ(Master().U2U().size(), 1u) << "interval 0: once";
    EXPECT_FALSE(manager->GetThumbnailRequest().bOn);

    // Defaults, and a request repeated every 3000 ms.
    Master().Clear();
    // A repeat request with zero sizes keeps the stored 320 width and 250 delay from the request
    // before. bAllUsers marks 0x201 as well.
    ASSERT_EQ(RequestThumbnails(ThumbnailRequest(true, true, {}, 3000)), 0);
    const auto request = manager->GetThumbnailRequest();
    EXPECT_EQ(request.nWidth, 320) << "the stored value stays";
    EXPECT_EQ(request.nDelay, 250);
    EXPECT_TRUE(Marked(0x201, true));
    // Two steps back to back send once. At 2999 ms of engine time nothing more is sent, and at
    // 3000 ms the second send goes out.
    manager->NextU2UCmd();
    manager->NextU2UCmd();
    EXPECT_EQ(Master().U2U().size(), 1u);
    Advance(2999);
    manager->NextU2UCmd();
    EXPECT_EQ(Master().U2U().size(), 1u);
    Advance(1);
    manager->NextU2UCmd();
    EXPECT_EQ(Master().U2U().size(), 2u);

    // Naming nobody who is there turns the request off.
    ASSERT_EQ(RequestThumbnails(ThumbnailRequest(true, false, {0x999}, 0)), 0);
    EXPECT_FALSE(manager->GetThumbnailRequest().bOn);
}

TEST_F(U2UBench, ThumbnailDefaultsOfAFreshRequest)
{
    Session({kOther}, 4);
    // In a fresh request, the interval -1 is stored as 0 and the zero fields take the defaults:
    // ratio 80, block 4096, 160 x 100 and delay 100.
    ASSERT_EQ(RequestThumbnails(ThumbnailRequest(true, true, {}, -1)), 0);
    const auto request = manager->GetThumbnailRequest();
    EXPECT_EQ(request.nInterval, 0);
    EXPECT_EQ(request.nRatio, 80);
    EXPECT_EQ(request.nMaxBlockSize, 4096);
    EXPECT_EQ(request.nWidth, 160);
    EXPECT_EQ(request.nHeight, 100);
    EXPECT_EQ(request.nDelay, 100);
}

TEST_F(U2UBench, ParticipantStartsItsThumbnailsAfterItsDelayStep)
{
    Session({kOther, kThird}, 3, kOther);
    // kind 1: width, height, ratio, block size, delay step.
    EXPECT_EQ(Receive(1, -1, kOther, {kThird, kOwn}, {1, 320, 200, 0, 0, 150}), 0);
    EXPECT_EQ(Receive(1, -1, kOther, {kOwn, kThird}, {1, 0, 200, 60, 1024, 150}), 0);
    // Kind 2 from a projector (flag 16, no invoice) repeats: its last word, 3000, becomes the
    // interval, run-once is 0 and the reply flag is 1.
    EXPECT_EQ(Receive(16, -1, std::nullopt, {}, {2, 640, 400, 50, 2048, 3000}), 0);
    EXPECT_EQ(Receive(1, -1, kOther, {kOwn}, {3}), 0);
    ASSERT_EQ(handed.size(), 4u);
    const _THUMBNAIL_TRANSFER_INFO first = *handed[0];
    EXPECT_EQ(first.nOffset, 150) << "target position 1";
    EXPECT_EQ(first.bRunOnce, 1);
    EXPECT_EQ(first.bEnable, 1);
    EXPECT_EQ(first.bReplyFlag, 0);
    EXPECT_EQ(first.bEncrypt, 1);
    EXPECT_EQ(first.nJpegCompressionRatio, 80);
    EXPECT_EQ(first.nMaxBlockSize, 4096);
    EXPECT_EQ(first.nWidth, 320);
    EXPECT_EQ(first.nHeight, 200);
    const _THUMBNAIL_TRANSFER_INFO second = *handed[1];
    EXPECT_EQ(second.nOffset, 0) << "target position 0";
    // A zero width with a height of 200 still yields 160 x 100, so one zero side replaces both
    // sides. The zero ratio and block size of the first request became 80 and 4096.
    EXPECT_EQ(second.nWidth, 160) << "a zero side gives 160 x 100";
    EXPECT_EQ(second.nHeight, 100);
    EXPECT_EQ(second.nJpegCompressionRatio, 60);
    const _THUMBNAIL_TRANSFER_INFO repeat = *handed[2];
    EXPECT_EQ(repeat.nInterval, 3000);
    EXPECT_EQ(repeat.bRunOnce, 0);
    EXPECT_EQ(repeat.bReplyFlag, 1);
    EXPECT_FALSE(handed[3].has_value()) << "kind 3 stops";

    // With the allow-moderator-monitoring parameter set to this block, a kind-1 request from the
    // moderator hands nothing to the sink.
    int monitoring[4] = {16, CProjectorManagerTRV10::kParamAllowModeratorMonitoring, -1, 0};
    ASSERT_EQ(manager->SetProjectionParametersInfo(CProjectorManagerTRV10::kParamAllowModeratorMonitoring,
                                                   monitoring, 16),
              0);
    EXPECT_EQ(Receive(1, -1, kOther, {kOwn}, {1, 320, 200, 0, 0, 150}), 0);
    EXPECT_EQ(handed.size(), 4u) << "monitoring off ignores requests";
}

TEST_F(U2UBench, CompleteThumbnailReachesTheEngineAndErrorsGiveTheErrorNotice)
{
    Session({kOther, kThird}, 4);
    const std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 5, 0xFF, 0xD9};
    // kind 5: width, height, sequence, total, block count, block index.
    EXPECT_EQ(Receive(2, -1, kThird, {kOwn}, {5, 160, 100, 1, static_cast<uint32_t>(jpeg.size()), 1, 0}, jpeg), 0);
    _e_ShareInformationNotifyPhase phase = e_ShareInformationNotifyPhaseDelivery;
    int index = -1;
    // The delivery phase posts one e_NotifyThumbnail notice of 43 bytes and puts the JPEG bytes
    // into item. A second call returns below 0, so a thumbnail is delivered only once.
    EXPECT_GE(manager->ShareInformationNotify(&phase, &index, &item), 0);
    const auto thumbnails = notices.Of(e_NotifyThumbnail);
    ASSERT_EQ(thumbnails.size(), 1u);
    const std::vector<unsigned char> bytes = thumbnails[0].bytes;
    ASSERT_EQ(thumbnails[0].size, 43);
    const unsigned char head[] = {43, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0, 0, 2, 0, 0, 0,
                                  160, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 11, 0, 0, 0};
    // Only the first 32 bytes of the notice and its trailing three zero bytes are compared. The
    // picture itself is checked through item.
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 32),
              std::vector<unsigned char>(std::begin(head), std::end(head)));
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin() + 40, bytes.end()), std::vector<unsigned char>(3, 0));
    EXPECT_EQ(std::vector<uint8_t>(item.pData, item.pData + item.nLength), jpeg);
    phase = e_ShareInformationNotifyPhaseDelivery;
    EXPECT_LT(manager->ShareInformationNotify(&phase, &index, &item), 0) << "taken once";

    // An encrypted block that does not decrypt is dropped.
    unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Once the master projector has encryption set, a block with lastByte 1 is treated as
    // encrypted. This one does not decrypt, so nothing is left to deliver.
    Projector(kMasterId)->SetEncryptInfo(1, key, false);
    ASSERT_TRUE(Projector(kMasterId)->IsEncryptInfo());
    EXPECT_EQ(Receive(2, -1, kThird, {kOwn}, {5, 160, 100, 2, static_cast<uint32_t>(jpeg.size()), 1, 0}, jpeg, 1),
              0);
    phase = e_ShareInformationNotifyPhaseDelivery;
    EXPECT_LT(manager->ShareInformationNotify(&phase, &index, &item), 0);

    // Error report, category 7: the 27-byte error notice.
    notices.Clear();
    struct Case {
        uint32_t cause;
        uint32_t error;
    };
    // An error report (flags 2, code -5, words 0, category, cause) in category 7 posts a 27-byte
    // notice. In that notice, causes 1, 2 and 3 become errors 0, 1 and 2, and cause 9 becomes
    // error 3.
    for (const Case& c : {Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{9, 3}}) {
        notices.Clear();
        EXPECT_EQ(Receive(2, -5, kThird, {kOwn}, {0, 7, c.cause}), 0);
        const auto errors = notices.Of(e_NotifyThumbnail);
        ASSERT_EQ(errors.size(), 1u);
        const auto error = static_cast<unsigned char>(c.error);
        const auto cause = static_cast<unsigned char>(c.cause);
        const std::vector<unsigned char> expected = {27, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, error, 0,
                                                     0,  0, 7, 0, 0, 0, cause, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(errors[0].bytes, expected);
    }
    notices.Clear();
    // Category 6 posts no thumbnail notice.
    EXPECT_EQ(Receive(2, -5, kThird, {kOwn}, {0, 6, 1}), 0);
    EXPECT_TRUE(notices.Of(e_NotifyThumbnail).empty()) << "other categories are not reported";
}

// ------------------------------------------------------------ screen lock

TEST_F(U2UBench, ScreenLockStates)
{
    Session({kOther, kThird}, 3, kOther);
    // A participant cannot set the lock (-433). After connecting it takes state 3, and the step
    // sends a flags-2 subCode-7 ask to the moderator, after which the state returns to 0.
    EXPECT_EQ(manager->SetRequestClientScreenLokStatus(1), -433);
    manager->AfterConnect(false);
    EXPECT_EQ(LockState(), 3u);
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].flags, 2);
    EXPECT_EQ(Master().U2U()[0].data.subCode, 7u);
    EXPECT_EQ(Master().U2U()[0].target, kOther);
    EXPECT_EQ(LockState(), 0u);

    // The participant takes over the moderator's lock value.
    notices.Clear();
    // Kind 6 from the moderator posts one 8-byte e_ScreenLockStatus notice. The value 0xFF is
    // stored and read back as 1.
    EXPECT_EQ(Receive(1, -1, kOther, {kOwn}, {6, 0xFF}), 0);
    const auto locks = notices.Of(e_ScreenLockStatus);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].bytes, (std::vector<unsigned char>{8, 0, 0, 0, 1, 0, 0, 0}));
    unsigned int value = 0;
    EXPECT_EQ(manager->GetRequestClientScreenLokStatus(&value), 0);
    EXPECT_EQ(value, 1u);

    Session({kOther, kThird}, 4);
    Master().Clear();
    // As moderator, connecting sets state 2, the broadcast state. The test resets it to 0 to check
    // a single ask.
    manager->AfterConnect(false);
    EXPECT_EQ(LockState(), 2u);
    SetLockState(0);
    // A participant asks: state 1 with the sender marked.
    EXPECT_EQ(Receive(2, -1, kThird, {kOwn}, {7}), 0);
    EXPECT_EQ(LockState(), 1u);
    EXPECT_TRUE(Marked(kThird, false));
    EXPECT_FALSE(Marked(kOther, false));
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].selection, e_U2U_COMMAND_TARGET_SCREEN_LOCK);
    EXPECT_EQ(Master().U2U()[0].data.subCode, 6u);
    EXPECT_EQ(LockState(), 0u);
    EXPECT_FALSE(Marked(kThird, false));

    // While a broadcast is pending, an ask marks nobody.
    Master().Clear();
    // Setting the lock puts state 2 in place, and a later ask neither changes the state nor marks
    // the asker. The broadcast to all with value 1 answers everyone.
    ASSERT_EQ(manager->SetRequestClientScreenLokStatus(1), 0);
    EXPECT_EQ(Receive(2, -1, kThird, {kOwn}, {7}), 0);
    EXPECT_EQ(LockState(), 2u);
    EXPECT_FALSE(Marked(kThird, false));
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    ASSERT_EQ(Master().U2U().size(), 1u);
    EXPECT_EQ(Master().U2U()[0].selection, e_U2U_COMMAND_TARGET_ALL);
    EXPECT_EQ(Master().U2U()[0].data.value[0], 1u);
    EXPECT_EQ(LockState(), 0u);

    // State 1 with nobody marked sends nothing and keeps the state.
    Master().Clear();
    // State 1 with no marked user sends nothing and keeps state 1.
    SetLockState(1);
    EXPECT_EQ(manager->NextU2UCmd(), 0);
    EXPECT_TRUE(Master().U2U().empty());
    EXPECT_EQ(LockState(), 1u);

    Session({kOther}, 2);
    SetLockState(0);
    // In a collaboration session (configuration 2), connecting leaves the lock state at 0.
    manager->AfterConnect(false);
    EXPECT_EQ(LockState(), 0u) << "collaboration";
}

// ------------------------------------------------------------ disconnect after the master's answer

TEST_F(U2UBench, DisconnectAfterTheMastersAnswer)
{
    Session({kOther}, 2);
    // A disconnect answer from projector 1 rather than the master is ignored.
    EXPECT_EQ(manager->AnalysisRecvDisconnectCmd(Projector(1), e_cmd_terminated_session, 0, 0), 0);
    EXPECT_FALSE(manager->IsDisconnecting()) << "a mirror's answer";

    EXPECT_EQ(manager->AnalysisRecvDisconnectCmd(Projector(kMasterId), e_cmd_terminated_session, 0, 0), 0);
    EXPECT_TRUE(manager->IsDisconnecting());
    // The step disconnects clients 1 and 2 once each with (true, false), leaves Master() alone and
    // ends the disconnecting state.
    manager->NextDisconnectCmd();
    EXPECT_FALSE(manager->IsDisconnecting());
    EXPECT_EQ(clients[1]->Disconnects(), (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_EQ(clients[2]->Disconnects(), (std::vector<std::pair<bool, bool>>{{true, false}}));
    EXPECT_TRUE(Master().Disconnects().empty());

    notices.Clear();
    // A rejected termination posts one e_ConnectFailed with -432. The next step disconnects only
    // Master(), with (false, false).
    EXPECT_EQ(manager->AnalysisRecvDisconnectCmd(Projector(kMasterId), e_cmd_reject_terminate_session, 97, 1), 0);
    const auto myself = notices.Of(e_ConnectFailed);
    ASSERT_EQ(myself.size(), 1u);
    EXPECT_EQ(myself[0].record.nRetCode, -432);
    manager->NextDisconnectCmd();
    EXPECT_EQ(Master().Disconnects(), (std::vector<std::pair<bool, bool>>{{false, false}}));
    EXPECT_EQ(clients[1]->Disconnects().size(), 1u);

    // A dropped session makes the step disconnect client 1 with (false, false).
    EXPECT_EQ(manager->AnalysisRecvDisconnectCmd(Projector(kMasterId), e_cmd_dropped_session, 0, 0), 0);
    manager->NextDisconnectCmd();
    EXPECT_EQ(clients[1]->Disconnects().back(), (std::pair<bool, bool>{false, false}));

    // With no projector the command waits.
    std::unique_ptr<CProjectorManagerTRV10> alone(dynamic_cast<CProjectorManagerTRV10*>(
        CProjectorManager::CreateProjectorManager(&controller, CProjectorManager::kApplicationTypeTRV10)));
    // A manager with no projectors keeps the scheduled disconnect pending after a step, and its
    // user-to-user step returns -1.
    alone->SetNextRunDisconnectCmdForTesting(3);
    alone->NextDisconnectCmd();
    EXPECT_TRUE(alone->IsDisconnecting());
    EXPECT_EQ(alone->NextU2UCmd(), -1);
}

} // namespace

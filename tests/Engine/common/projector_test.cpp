// The projector object and the network projector: notices, projection modes,
// audio permission, client-resolution status, key emulation, minimum image
// sizes, keyword choice, encryption, identifiers, screen format and PIN.
#include <gmock/gmock.h>
#include "Engine/common/ProjectorNegotiationStates.h"
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CAESZKCTREncoder.h"
#include "Engine/common/CEncoder.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/ClientResolutionManager.h"
#include "Engine/common/Encrypt.h"
#include "Engine/common/PictureStreamFormat.h"
#include "Engine/common/SessionCryptoConstants.h"
#include "MockMartenDongle.h"
#include "Platform/Clock/Clock.h"
#include "support/OwnedClock.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"
#include "support/ScopedTestHook.h"
#include "tests/support/TempDir.h"

namespace {

using lumora::test::ConnectList;
using lumora::test::MakeProjectorInfo;
using lumora::test::RecordingLog;
using lumora::test::RecordingProjectionClient;
using lumora::test::TestManager;
using lumora::test::TestProjector;

// One engine notice as the callback received it: its code and the size of its data.
struct Notice {
    int code;
    int size;
};

// Set in SetUp and cleared in TearDown, so callbacks that arrive outside a test record nothing.
std::vector<Notice>* g_notices = nullptr;

int32_t RecordNotice(void*, int code, void*, int size)
{
    if (g_notices)
        g_notices->push_back({code, size});
    return 0;
}

// A manager with one projector of a newer family, wired to a controller.
class ProjectorFixture : public ::testing::Test {
protected:
    // Points the global sink at this test's vector before wiring the callback, so notices from
    // adding the projector below are already recorded.
    void SetUp() override
    {
        g_notices = &notices;
        controller.SetEngineCallback(RecordNotice, nullptr);
        manager.Initialize(&controller, 3);
        AddProjector(1, "127.0.0.1", "127.0.0.2");
        projector = manager.Test(1);
    }
    void TearDown() override { g_notices = nullptr; }

    // The defaults give a 1920x1080 panel and projector type 5.
    TestProjector* AddProjector(int id, const std::string& local, const std::string& remote, uint32_t width = 1920,
                                uint32_t height = 1080, uint32_t type = 5)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, local, remote, width, height);
        info.m_nProjectorType = type;
        EXPECT_EQ(manager.AddProjector(&info), 0);
        return manager.Test(id);
    }

    // A test's engine clock. Declared first: goes after the manager, its
    // projectors and any thread they ran.
    lumora::test::OwnedClock engineClock;
    // Declared before the controller and manager, so it is destroyed after them and keeps
    // recording lines logged while they are torn down.
    RecordingLog log{&g_pPrjControllerLog};
    std::vector<Notice> notices;
    CProjectionController controller;
    TestManager manager;
    // Owned by the manager; this pointer is only valid while the manager holds projector 1.
    TestProjector* projector = nullptr;
};

// ---------------------------------------------------------------- notices

TEST_F(ProjectorFixture, NoticesGoUpExceptReconnectSuccess)
{
    struct Case {
        int code;
        bool reachesEngine;
    };
    // Code 10002 is kept back by the projector; codes 1, 2 and 14 are passed on to the engine
    // callback once each.
    for (Case c : {Case{10002, false}, Case{1, true}, Case{2, true}, Case{14, true}}) {
        notices.clear();
        EXPECT_EQ(projector->CallbackMessage(c.code, nullptr, 0), 0) << c.code;
        EXPECT_EQ(notices.size(), c.reachesEngine ? 1u : 0u) << c.code;
    }
    // A projector built without a manager cannot pass a notice on and returns -1.
    TestProjector orphan(nullptr);
    EXPECT_EQ(orphan.CallbackMessage(1, nullptr, 0), -1);
    EXPECT_TRUE(log.Contains("m_pcPrjMgr == 0. nRet=-1"));

    // The end flag of a full disconnect drops ordinary notices.
    manager.SetEndFlg(true);
    // With the manager's end flag set, even code 1, which reached the engine above, is dropped;
    // CallbackMessage still returns 0.
    notices.clear();
    EXPECT_EQ(projector->CallbackMessage(1, nullptr, 0), 0);
    EXPECT_TRUE(notices.empty());
    EXPECT_TRUE(log.Contains("Now User Disconnecting..."));
}

TEST_F(ProjectorFixture, NotifyMessageOnlyPassesCommandDatagrams)
{
    int data = 0;
    // Code 10001 with no data returns -2; code 5 with data returns 0 without reaching the session
    // client; only 10001 with data is forwarded, and its result is whatever the client returns.
    EXPECT_EQ(projector->NotifyMessage(10001, nullptr, 0), -2);
    EXPECT_EQ(projector->NotifyMessage(5, &data, 4), 0);
    EXPECT_EQ(projector->client->notifies.load(), 0);
    EXPECT_EQ(projector->NotifyMessage(10001, &data, 4), 10001) << "the session client's result";
    EXPECT_EQ(projector->client->notifies.load(), 1);
}

TEST(ProjectorErrorNotice, SendFailureRecord)
{
    CONNECT_RETINFO notice;
    // Filling with 0xAB makes any byte the function leaves unwritten show up in the loop below.
    std::memset(&notice, 0xAB, sizeof notice);
    CProjector::FillSendErrorNotice(&notice, 7, CProjector::kPlacePictureChannel, -32);
    EXPECT_EQ(notice.nSize, 1112u);
    EXPECT_EQ(notice.nMessageCode, 2u);
    EXPECT_EQ(notice.nProjectorID, 7u);
    EXPECT_EQ(notice.nRetCode, -406);
    EXPECT_EQ(notice.nRetCategory, 99);
    // The picture channel is recorded as place 99 and the audio channel as 98; a negative send
    // error such as -32 is stored as cause 11, while a positive one such as 5 is kept as it is.
    EXPECT_EQ(notice.nRetCause, 11) << "a negative send error is reported as 11";
    const auto* bytes = reinterpret_cast<const uint8_t*>(&notice);
    // Every byte from offset 24 on must have been zeroed, not left as 0xAB.
    for (size_t i = 24; i < sizeof notice; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    CProjector::FillSendErrorNotice(&notice, 7, CProjector::kPlaceAudioChannel, 5);
    EXPECT_EQ(notice.nRetCategory, 98);
    EXPECT_EQ(notice.nRetCause, 5);
}

TEST(ProjectorFactory, OnlyKnownApplicationTypes)
{
    _CProjectorInfo info;
    // Types -1, 1, 2, 4 and 5 have no registered factory here, so CreateProjector returns null;
    // registering type 0 makes it work, and registering nullptr removes it again.
    for (int type : {-1, 1, 2, 4, 5})
        EXPECT_EQ(CProjector::CreateProjector(type, &info, nullptr), nullptr) << type;
    CProjector::RegisterFactory(0, [](CProjectorManager* m) -> CProjector* { return new TestProjector(m); });
    std::unique_ptr<CProjector> made(CProjector::CreateProjector(0, &info, nullptr));
    EXPECT_NE(made, nullptr);
    CProjector::RegisterFactory(0, nullptr);
    EXPECT_EQ(CProjector::CreateProjector(0, &info, nullptr), nullptr);
}

// ---------------------------------------------------------------- client resolution

TEST_F(ProjectorFixture, ClientResolutionStatusSequence)
{
    unsigned char ids[] = {11, 12};
    struct Step {
        const char* what;
        std::function<void()> run;
        int status;
    };
    // Each step runs, then the status is read. A saved update only takes effect when the status
    // returns to kIdle: 5 and 4 while negotiating, then 7 on the first return to kIdle and 0 on
    // the second, once the saved flag is used up.
    std::vector<Step> steps = {
        {"list", [&] { projector->NotifyClientResolutionList(ids, 2); }, 3},
        {"null list ignored", [&] { projector->NotifyClientResolutionList(nullptr, 2); }, 3},
        {"negative count ignored", [&] { projector->NotifyClientResolutionList(ids, -1); }, 3},
        {"accept", [&] { projector->NotifyAcceptClientResolution(12); }, 2},
        {"reject", [&] { projector->NotifyRejectClientResolution(11, 1, 2); }, 1},
        {"notify", [&] { projector->NotifyClientResolution(11); }, 2},
        {"idle", [&] { projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle); }, 0},
        {"update at idle", [&] { projector->NotifyUpdateCondition(); }, 7},
        {"negotiation runs", [&] { projector->SetClientResolutionStatus(ClientResolutionStatus::kUpdateSent); }, 5},
        {"update saved", [&] { projector->NotifyUpdateCondition(); }, 5},
        {"still negotiating", [&] { projector->SetClientResolutionStatus(ClientResolutionStatus::kUpdateChosen); }, 4},
        {"back to idle applies the saved update", [&] { projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle); }, 7},
        {"saved flag used up", [&] { projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle); }, 0},
    };
    for (const Step& step : steps) {
        step.run();
        EXPECT_EQ(projector->GetClientResolutionStatus(), step.status) << step.what;
    }
    // The last accepted or notified id wins: NotifyClientResolution(11) came after the accept of
    // 12.
    EXPECT_EQ(projector->GetClientResolution(), 11);
    EXPECT_EQ(projector->GetClientResolutionList(), (std::vector<unsigned char>{11, 12}));
    int width = 0;
    int height = 0;
    EXPECT_TRUE(projector->GetClientResolutionSize(11, &width, &height));
    EXPECT_EQ(width, ClientResolutionManager::getResolutionWidth(11));
    EXPECT_EQ(height, ClientResolutionManager::getResolutionHeight(11));
    // An id outside the resolution table gives false.
    EXPECT_FALSE(projector->GetClientResolutionSize(200, &width, &height));
}

TEST_F(ProjectorFixture, InitialClientResolutionFromThePanel)
{
    // Before any negotiation the client resolution is the id of the 1920x1080 panel, and the multi
    // and update resolutions read 255.
    EXPECT_EQ(projector->GetClientResolution(), ClientResolutionManager::getResolutionID(1920, 1080));
    EXPECT_EQ(projector->GetMultiClientResolution(), 255);
    EXPECT_EQ(projector->GetUpdateClientResolution(), 255);
}

// Minimum setting image sizes by partition count.
TEST_F(ProjectorFixture, MinimumSettingImageSize)
{
    _CProjectorInfo* info = projector->GetProjectorInfo();
    info->m_nPanelWidth = 1920;
    info->m_nPanelHeight = 1080;
    info->m_nMinImageWidth = 1280;
    info->m_nMinImageHeight = 800;
    info->m_nMultiMinImageWidth = 1024;
    info->m_nMultiMinImageHeight = 768;
    info->m_nSettingImageWidth = 1280;
    info->m_nSettingImageHeight = 800;
    projector->RequireDynamicClientResolution(false);
    unsigned short alignX = projector->GetCapability()->getAlignX();
    unsigned short alignY = projector->GetCapability()->getAlignY();
    // Half the spare space, taken modulo the alignment; an alignment of 0 gives 0 rather than
    // dividing by zero. For example, size 1920, base 1280 and alignment 16 give (640 / 2) % 16 =
    // 0.
    auto offset = [](int size, int base, int align) { return align > 0 ? ((size - base) / 2) % align : 0; };

    // One picture: the base plus twice the alignment offset.
    EXPECT_EQ(projector->GetMinimumSettingImageWidth(1), 1280 + 2 * offset(1920, 1280, alignX));
    EXPECT_EQ(projector->GetMinimumSettingImageHeight(1), 800 + 2 * offset(1080, 800, alignY));
    // Two pictures: the width is halved, the height is not.
    EXPECT_EQ(projector->GetMinimumSettingImageWidth(2), 640 + 2 * offset(960, 640, alignX));
    EXPECT_EQ(projector->GetMinimumSettingImageHeight(2), 800 + 2 * offset(1080, 800, alignY));
    // Four pictures: both halved.
    EXPECT_EQ(projector->GetMinimumSettingImageHeight(4), 400 + 2 * offset(540, 400, alignY));

    // Connected with partitions: the multi-screen minimum is the base.
    projector->client->SetStatus(VaskClientStatus::Sending);
    // While sending, the multi-screen minimum 1024 is used as the base, halved to 512 for two
    // pictures.
    EXPECT_EQ(projector->GetMinimumSettingImageWidth(2), 512 + 2 * offset(960, 512, alignX));

    // Connect-time rule: a setting size that differs, with room for twice
    // the result, gives the whole panel size.
    projector->client->SetStatus(VaskClientStatus::Init);
    info->m_nMinImageWidth = 640;
    info->m_nSettingImageWidth = 1;
    int result = 640 + 2 * offset(1920, 640, alignX);
    // With alignment 16: offset (1920 - 640) / 2 % 16 = 0, so the result is 640, and 960 >= 640
    // picks the whole panel width 1920.
    EXPECT_EQ(projector->GetMinimumSettingImageWidth(1), 1920 / 2 >= result ? 1920 : result);

    // Dynamic client resolution: the size of the current id.
    projector->RequireDynamicClientResolution(true);
    projector->SetClientResolution(ClientResolutionManager::getResolutionID(1280, 800));
    info->m_nMinImageWidth = 1280;
    info->m_nSettingImageWidth = 1280;
    // Under dynamic client resolution the minimum is the width of the current id, here 1280, with
    // no alignment offset.
    EXPECT_EQ(projector->GetMinimumSettingImageWidth(1), 1280);
}

// ---------------------------------------------------------------- modes and audio

TEST_F(ProjectorFixture, PendingProjectionModeParameter)
{
    int mode = 0;
    // Null out-pointers are rejected with -1.
    EXPECT_EQ(projector->GetProjectionModeParameter(nullptr), -1);
    EXPECT_EQ(projector->GetProjectionMode(nullptr), -1);
    EXPECT_EQ(projector->GetProjectionModeParameter(&mode), 0);
    EXPECT_EQ(mode, -1) << "no parameter yet";
    EXPECT_EQ(projector->SetProjectionModeParameter(4), 0);
    EXPECT_EQ(projector->GetProjectionModeParameter(&mode), 0);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(projector->GetProjectionMode(&mode), 0);
    // Setting a parameter before projection starts only stores it; the mode stays at its initial
    // 2.
    EXPECT_EQ(mode, 2) << "the mode itself is unchanged before projection starts";

    EXPECT_EQ(projector->SetProjectionMode(1 | 16), 0);
    projector->SetStartedProjection(false);
    projector->SetPendingProjectionModeParameter(2);
    EXPECT_EQ(projector->GetProjectionModeParameter(&mode), 0);
    // The pending 2 is combined with the sub-mode 16 of the current mode 1 | 16, giving 18; once
    // projection has started, the parameter reads as the mode 17 itself.
    EXPECT_EQ(mode, 2 | 16) << "the sub-mode is OR-ed in";
    projector->SetStartedProjection(true);
    EXPECT_EQ(projector->GetProjectionModeParameter(&mode), 0);
    EXPECT_EQ(mode, 1 | 16);
    EXPECT_EQ(projector->GetProjectionMode(&mode), 0);
    EXPECT_EQ(mode, 17);
}

TEST_F(ProjectorFixture, FullCaptureRequests)
{
    struct Case {
        int before;
        int parameter;
        bool request;
    };
    // A full capture is requested only when the new parameter is 1 coming from 2 or 4, or when it
    // stays 4; the send thread is paused for any parameter other than 1.
    for (Case c : {Case{4, 4, true}, Case{2, 1, true}, Case{4, 1, true}, Case{1, 1, false}, Case{1, 4, false},
                   Case{1, 2, false}, Case{4, 2, false}}) {
        projector->SetStartedProjection(true);
        projector->SetProjectionMode(c.before);
        projector->SetRequireAllCapture(false);
        EXPECT_EQ(projector->SetProjectionModeParameter(c.parameter), 0);
        EXPECT_EQ(projector->IsRequireAllCaptureFlag(), c.request) << c.before << " -> " << c.parameter;
        EXPECT_EQ(projector->IsPauseThread(), c.parameter != 1);
    }
    // The request reads as set only while the projector can be sent to.
    projector->SetRequireAllCapture(true);
    // The flag was set, but RequireAllCapture reports it only once the client status is Sending.
    EXPECT_FALSE(projector->RequireAllCapture());
    projector->client->SetStatus(VaskClientStatus::Sending);
    EXPECT_TRUE(projector->RequireAllCapture());
}

TEST_F(ProjectorFixture, AudioPermissionFollowsModePartitionAndReconnect)
{
    MockMartenDongle dongle;
    controller.SetMartenDongle(&dongle);
    projector->canAudio = true;
    projector->SetProjectionMode(1);
    // Mode 1 with permission allows sound and tells both the dongle and the WebRTC side.
    EXPECT_TRUE(projector->IsCanAudioSending());
    EXPECT_TRUE(controller.GetWebRTCAudioTransferPj());

    projector->canAudio = false;
    // Two picture partitions remove sound permission.
    projector->SetPicturePartition(2);
    EXPECT_FALSE(projector->IsCanAudioSending());
    EXPECT_FALSE(controller.GetWebRTCAudioTransferPj());

    projector->canAudio = true;
    // While a reconnect is awaited the projector's permission is reapplied; after the wait ends,
    // canAudio false removes it.
    projector->SetWaitReconnect(true, 99, 11);
    EXPECT_TRUE(projector->IsCanAudioSending());
    projector->canAudio = false;
    projector->SetWaitReconnect(false, -1, -1);
    EXPECT_FALSE(projector->IsCanAudioSending());

    // Without a dongle only the WebRTC side is told.
    controller.SetMartenDongle(nullptr);
    projector->canAudio = true;
    // Without a dongle, the flag still reaches the WebRTC side; an unchanged flag is pushed only
    // when forced.
    projector->UpdateCanAudioSendingFlg(false);
    EXPECT_TRUE(controller.GetWebRTCAudioTransferPj());
    controller.UpdateWebRTCAudioTransferPj(false);
    projector->UpdateCanAudioSendingFlg(false);
    EXPECT_FALSE(controller.GetWebRTCAudioTransferPj()) << "unchanged flag, not forced: nobody told";
    projector->UpdateCanAudioSendingFlg(true);
    EXPECT_TRUE(controller.GetWebRTCAudioTransferPj()) << "forced";
}

TEST_F(ProjectorFixture, ReconnectWaits)
{
    projector->SetWaitFCNOnlyReconnect(true);
    EXPECT_TRUE(projector->IsWaitFCNOnlyReconnect());
    projector->SetWaitReconnect(true, 99, 11);
    EXPECT_TRUE(projector->IsWaitReconnect());
    // Starting a reconnect wait clears any pen-only wait and stamps a non-zero tick.
    EXPECT_FALSE(projector->IsWaitFCNOnlyReconnect()) << "a reconnect wait ends the pen-only wait";
    EXPECT_NE(projector->GetWaitReconnectTick(), 0u);
    projector->SetWaitReconnect(true, 98, 3);
    // A second SetWaitReconnect(true, ...) while already waiting keeps the first place 99 and logs
    // that the flag is already set.
    EXPECT_EQ(projector->GetWaitReconnectPlace(), 99) << "already waiting: unchanged";
    EXPECT_TRUE(log.Contains("Already SettingFlg"));
    projector->SetWaitFCNOnlyReconnect(true);
    // A pen-only wait cannot start during a reconnect wait.
    EXPECT_FALSE(projector->IsWaitFCNOnlyReconnect());
    EXPECT_TRUE(log.Contains("NowReconnectWaiting...(99)"));
    projector->SetWaitReconnect(false, -1, -1);
    EXPECT_FALSE(projector->IsWaitReconnect());
    EXPECT_EQ(projector->GetWaitReconnectTick(), 0u);
}

TEST_F(ProjectorFixture, EncryptTypeFromTheCapability)
{
    Capability* capability = projector->GetCapability();
    struct Case {
        bool counter, aes, des, on;
        int type;
    };
    // Priority is counter mode 3, then AES 1, then DES 2, else 0; with encryption off the type is
    // 0 whatever the capability supports.
    for (Case c : {Case{true, true, true, true, 3}, Case{false, true, true, true, 1}, Case{false, false, true, true, 2},
                   Case{false, false, false, true, 0}, Case{true, true, true, false, 0}}) {
        capability->setSupportAESZKCTR(c.counter);
        capability->setSupportAES(c.aes);
        capability->setSupportDES(c.des);
        EXPECT_EQ(projector->GetEncryptType(c.on), c.type);
    }
}

// ---------------------------------------------------------------- commands

TEST_F(ProjectorFixture, KeyEmulationTable)
{
    const char* texts[] = {"SOURCE 53", "KEY 28",  "KEY 29",   "KEY 58",    "KEY 59",    "KEY 5A",
                           "KEY 5B",    "KEY 49",  "KEY 3C",   "KEY 3D",    "PWR ON",    "PWR OFF",
                           "MUTE ON",   "MUTE OFF", "FREEZE ON", "FREEZE OFF"};
    // The sixteen texts map in order to key numbers 1 to 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(projector->SendProjectorU2UCommandKeyEmulation(texts[i]), 0) << texts[i];
    std::vector<int> expected;
    for (int i = 1; i <= 16; ++i)
        expected.push_back(i);
    EXPECT_EQ(projector->client->keyNumbers, expected);
    // Only exact matches count: an unknown key, lower case, an empty text or a trailing space
    // gives -1.
    for (const char* other : {"KEY 30", "key 28", "", "SOURCE 53 "})
        EXPECT_EQ(projector->SendProjectorU2UCommandKeyEmulation(other), -1) << other;
    EXPECT_EQ(projector->SendProjectorU2UCommandKeyEmulation(nullptr), -1);

    // Without a session client every command send returns -9 and nothing can be sent.
    projector->ReplaceClient(nullptr);
    EXPECT_EQ(projector->SendProjectorU2UCommandKeyEmulation("KEY 28"), -9);
    EXPECT_EQ(projector->SendXCMQRCommand(1), -9);
    EXPECT_EQ(projector->SendProjectorCommand(1, nullptr, 0), -9);
    EXPECT_EQ(projector->SendProjectorU2UCommandNWStandbyON(), -9);
    EXPECT_FALSE(projector->CanSendToProjector());
}

TEST_F(ProjectorFixture, MovieSendingSupportInfo)
{
    // A null pointer gives -5.
    EXPECT_EQ(projector->GetMovieSendingSupportInfo(nullptr), -5);
    _TRVENGINE_SUPPORT_MEDIAINFO info;
    std::memset(&info, 0xEE, sizeof info);
    EXPECT_EQ(projector->GetMovieSendingSupportInfo(&info), 0);
    EXPECT_EQ(info.nSize, 108u);
    EXPECT_EQ(info.nProjectorID, 1u);
    const uint32_t formats[5] = {0, 1, 2, 3, 4};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(info.Formats[i].nSize, 20u);
        EXPECT_EQ(info.Formats[i].nFormat, formats[i]);
        // Capability bits 1, 16, 2, 4 and 8 belong to formats 0 to 4 in that order.
        if (!projector->GetCapability()->isSupportVideoFormat(i == 0 ? 1 : i == 1 ? 16 : i == 2 ? 2 : i == 3 ? 4 : 8)) {
            EXPECT_EQ(info.Formats[i].nMaxBitRate, 0u) << "a format the capability lacks keeps only size and format";
        }
    }
}

// ---------------------------------------------------------------- keyword

struct KeywordCase {
    const char* what;
    int encryptType;
    bool needKeyword;
    bool identifier;
    bool quick;
    bool dongle;
    const wchar_t* user;
    const wchar_t* expected;
};

class KeywordChoice : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(KeywordChoice, ChoosesTheKeyword)
{
    const KeywordCase& c = GetParam();
    wchar_t out[17];
    // Filling with '#' shows whether ChooseKeyword writes a terminator; out[16] must be 0 even
    // when a 20-character keyword is cut to 16.
    std::wmemset(out, L'#', 17);
    CProjectorNetwork::ChooseKeyword(out, c.user, c.encryptType, c.needKeyword, c.identifier, c.quick, c.dongle);
    EXPECT_EQ(std::wstring(out), std::wstring(c.expected));
    EXPECT_EQ(out[16], 0) << "always terminated inside the 17 elements";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeywordChoice,
    ::testing::Values(
        KeywordCase{"counter mode, no keyword needed", 3, false, true, false, false, L"mine", L"ROVAZOZI"},
        KeywordCase{"counter mode, keyword needed", 3, true, true, false, false, L"mine", L"mine"},
        KeywordCase{"quick connection", 1, true, true, true, false, L"mine", L"ROVAZOZI"},
        KeywordCase{"usb dongle", 0, true, false, false, true, L"mine", L"9064"},
        KeywordCase{"no identifier support", 0, true, false, true, false, L"mine", L"9064"},
        KeywordCase{"user keyword", 0, true, true, false, false, L"mine", L"mine"},
        KeywordCase{"20 characters cut to 16", 1, true, true, false, false, L"ABCDEFGHIJKLMNOPQRST",
                    L"ABCDEFGHIJKLMNOP"},
        KeywordCase{"empty user keyword", 0, true, true, false, false, L"", L""},
        KeywordCase{"null user keyword", 0, true, true, false, false, nullptr, L""}),
    [](const ::testing::TestParamInfo<KeywordCase>& info) {
        // gtest names allow only letters, digits and underscores, so every other character of the
        // case text becomes '_'.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

class NetworkProjectorFixture : public ProjectorFixture {
protected:
    void SetUp() override
    {
        ProjectorFixture::SetUp();
        // Encryption state is set up before each network test, since key and encoder calls below
        // depend on it.
        Encrypt::initEncrypt();
    }
    void EnableCounterMode()
    {
        // Counter mode needs both the capability flag and the manager's encrypt mode 1.
        projector->GetCapability()->setSupportAESZKCTR(true);
        manager.SetEncryptMode(1);
    }
};

TEST_F(NetworkProjectorFixture, ConnectGivesTheSessionClientTheKeyword)
{
    struct Case {
        const char* what;
        bool counter;
        bool needKeyword;
        bool quick;
        int kind;
        const wchar_t* user;
        const wchar_t* sent;
        int type;
        const char* narrow;
    };
    const Case cases[] = {
        {"plain user keyword", false, true, false, 0, L"abcd", L"abcd", 0, "abcd"},
        {"counter mode sends an empty keyword", true, false, false, 0, L"abcd", L"", 3, "9064"},
        {"counter mode with a keyword needed", true, true, false, 0, L"abcd", L"", 3, "abcd"},
        {"pseudo dongle", false, true, false, 4, L"abcd", L"9064", 0, "9064"},
        {"twenty characters", false, true, false, 0, L"ABCDEFGHIJKLMNOPQRST", L"ABCDEFGHIJKLMNOP", 0,
         "ABCDEFGHIJKLMNOP"},
        {"counter mode with an empty keyword", true, true, false, 0, L"", L"", 3, ""},
    };
    // Each connect must hand the session client exactly one request. In counter mode the keyword
    // sent is empty and the type is 3 with a key; the narrow keyword falls back to a fixed value
    // unless a keyword is needed.
    for (const Case& c : cases) {
        projector->GetCapability()->setSupportAESZKCTR(c.counter);
        projector->SetEncryptMode(c.counter ? 1 : 0);
        projector->GetProjectorInfo()->m_bNeedKeyword = c.needKeyword;
        std::wstring user = c.user;
        projector->client->connects.clear();
        EXPECT_EQ(projector->ConnectProjector(user.data(), 0, nullptr, false, c.quick, c.kind), 0) << c.what;
        ASSERT_EQ(projector->client->connects.size(), 1u) << c.what;
        EXPECT_EQ(projector->client->connects[0].keyword, std::wstring(c.sent)) << c.what;
        EXPECT_EQ(projector->client->connects[0].encryptType, c.type) << c.what;
        EXPECT_EQ(projector->client->connects[0].key, c.type == 3) << c.what;
        EXPECT_STREQ(projector->GetNarrowKeyword(), c.narrow) << c.what;
        EXPECT_TRUE(projector->client->IsConnectFlag());
        EXPECT_NE(projector->GetPictureControlCommand(), nullptr);
        EXPECT_EQ(projector->GetAudioControlCommand(), nullptr);
    }
    // Across all cases, the user keyword must never reach a log line.
    for (const auto& line : log.Lines())
        EXPECT_EQ(line.find("abcd"), std::string::npos) << "no keyword in the log: " << line;
}

TEST_F(NetworkProjectorFixture, NarrowKeywordStopsAtACharacterBoundary)
{
    // Sixteen characters of two UTF-8 bytes each need 32 bytes; the
    // 17-byte field keeps eight whole characters.
    std::wstring user(16, L'\u00E9');
    // Each character is two UTF-8 bytes, so only eight fit before the 17th byte, which is left for
    // the terminator.
    projector->ConnectProjector(user.data(), 0, nullptr, false, false, 0);
    std::string narrow = projector->GetNarrowKeyword();
    EXPECT_EQ(narrow.size(), 16u);
    std::string expected;
    for (int i = 0; i < 8; ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(narrow, expected);
}

TEST_F(NetworkProjectorFixture, ConnectFailsWithoutABuilder)
{
    // Failing to build the command builders makes the connect fail with -1 before any request
    // reaches the client.
    projector->failBuilders = true;
    EXPECT_EQ(projector->ConnectProjector(nullptr, 0, nullptr, true, true, 0), -1);
    EXPECT_TRUE(projector->client->connects.empty());
    projector->failBuilders = false;
    EXPECT_EQ(projector->ConnectProjector(nullptr, 0, nullptr, true, true, 0), 0);
    // A connect with the audio flag set also builds the audio builder and starts audio sending.
    EXPECT_NE(projector->GetAudioControlCommand(), nullptr);
    EXPECT_TRUE(projector->IsAudioSending());
}

TEST_F(NetworkProjectorFixture, DisconnectFreesBuildersAndLeavesWaits)
{
    projector->MakeBuilders(true);
    projector->SetWaitReconnect(true, 99, 1);
    // Disconnect frees both builders and ends the reconnect wait.
    EXPECT_EQ(projector->DisconnectProjector(false), 0);
    EXPECT_EQ(projector->client->disconnects.load(), 1);
    EXPECT_EQ(projector->GetPictureControlCommand(), nullptr);
    EXPECT_EQ(projector->GetAudioControlCommand(), nullptr);
    EXPECT_FALSE(projector->IsWaitReconnect());

    projector->MakeBuilders(true);
    projector->ReplaceClient(nullptr);
    // Without a client the disconnect returns -1 but still frees the builders.
    EXPECT_EQ(projector->DisconnectProjector(false), -1);
    EXPECT_EQ(projector->GetPictureControlCommand(), nullptr) << "freed all the same";
}

TEST_F(NetworkProjectorFixture, SetEncryptInfoEncoders)
{
    struct Step {
        int type;
        bool keep;
        int result;
        bool session;
        bool counter;
    };
    EnableCounterMode();
    projector->ConnectProjector(nullptr, 0, nullptr, false, true, 0); // keyword for the counter encoder
    // Each step gives type, keep flag, result and which encoders exist afterward. The counter
    // encoder appears with type 3 and survives type 2 and a kept type 0; type 2 without keep
    // returns 0 and drops the session encoder, and an unkept type 0 clears both.
    for (Step s : {Step{0, false, 1, false, false}, Step{1, false, 1, true, false}, Step{3, false, 1, true, true},
                   Step{2, false, 1, true, true}, Step{0, true, 1, false, true}, Step{2, false, 0, false, true},
                   Step{3, true, 1, true, true}, Step{0, false, 1, false, false}}) {
        CEncoder* counterBefore = projector->CounterEncoder();
        EXPECT_EQ(projector->SetEncryptInfo(s.type, nullptr, s.keep), s.result) << s.type << s.keep;
        EXPECT_EQ(projector->HasSessionEncoder(), s.session) << s.type << s.keep;
        EXPECT_EQ(projector->HasCounterEncoder(), s.counter) << s.type << s.keep;
        EXPECT_EQ(projector->IsEncryptInfo(), s.type != 0);
        if (s.type == 3 && s.keep) {
            EXPECT_EQ(projector->CounterEncoder(), counterBefore) << "the keep flag keeps the counter encoder";
        }
    }
}

TEST_F(NetworkProjectorFixture, SessionKeyFromTheGivenKey)
{
    // Type 1 with a key: the PN transform of the key's 8 bytes, twice.
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Type 1 with an 8-byte key: the session encoder must encrypt exactly like an AES encoder
    // built from the PN transform of the key repeated to 16 bytes.
    projector->SetEncryptInfo(1, key, false);
    unsigned char half[8];
    Encrypt::CreatePNEnckeys(key, half);
    std::unique_ptr<CEncoder> expected;
    {
        unsigned char both[16];
        std::memcpy(both, half, 8);
        std::memcpy(both + 8, half, 8);
        expected.reset(Encrypt::createAESEncoder(both));
    }
    projector->MakeBuilders(false);
    unsigned char block[16] = {};
    unsigned char a[16];
    unsigned char b[16];
    ASSERT_NE(expected, nullptr);
    expected->encrypt(a, block, 16);
    CEncoder* ours = projector->SessionEncoder();
    ASSERT_NE(ours, nullptr);
    ours->encrypt(b, block, 16);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
}

TEST_F(NetworkProjectorFixture, EncryptInfoBlocks)
{
    encrypt_info info;
    std::memset(&info, 0x5A, sizeof info);
    projector->GetEncryptInfo(&info);
    // Without a picture builder the block is left untouched, still 0x5A.
    EXPECT_EQ(info.type, 0x5A5A5A5Au) << "nothing written without a picture builder";

    // Counter mode: type 2, the first 16 DEK bytes, RC, RS and the audio
    // channel's counter start value, little-endian.
    EnableCounterMode();
    projector->MakeBuilders(false);
    projector->rc = 0x0102030405060708ULL;
    projector->rs = 0x1112131415161718ULL;
    projector->hasDEK = true;
    for (int i = 0; i < 128; ++i)
        projector->dek[i] = static_cast<unsigned char>(0xA0 + i);
    std::memset(&info, 0, sizeof info);
    projector->GetEncryptInfo(&info);
    // Layout: type 2 in bytes 0 to 3, DEK bytes 0xA0 to 0xAF in 4 to 19, rc little-endian in 20 to
    // 27 (0x08 first), rs in 28 to 35, and the audio counter start in 36 to 43.
    const uint8_t expected[44] = {0x02, 0x00, 0x00, 0x00, 0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
                                  0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x08, 0x07,
                                  0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x18, 0x17, 0x16, 0x15, 0x14,
                                  0x13, 0x12, 0x11, 0xD1, 0xA0, 0x00, 0x00, 0xE2, 0xA1, 0xC7, 0x50};
    // Ties the last eight fixture bytes to the constant, so a change to the constant fails the
    // build rather than the comparison.
    static_assert(session_crypto::kCtrStartAudio == 0x50C7A1E20000A0D1ULL, "fixture bytes 36 to 43");
    EXPECT_EQ(std::memcmp(&info, expected, 44), 0);

    // AES: type 1 and the picture builder's 8-byte PN key twice.
    projector->GetCapability()->setSupportAESZKCTR(false);
    projector->GetCapability()->setSupportAES(true);
    _PCONSETUP_PARAM param;
    projector->FillSetupParam(&param, false);
    ASSERT_EQ(param.nEncryptType, 1);
    ASSERT_EQ(projector->GetPictureControlCommand()->Setup(
                  &param, [](void*, unsigned char*, unsigned int) { return 0; }, nullptr, projector),
              0);
    std::memset(&info, 0, sizeof info);
    projector->GetEncryptInfo(&info);
    unsigned char pn[8];
    Encrypt::copyPNKey(pn);
    // AES block: type 1, then the 8-byte PN key in bytes 4 to 11 and again in 12 to 19.
    uint8_t aes[44] = {0x01, 0x00, 0x00, 0x00};
    std::memcpy(aes + 4, pn, 8);
    std::memcpy(aes + 12, pn, 8);
    EXPECT_EQ(std::memcmp(&info, aes, 44), 0);
}

TEST_F(NetworkProjectorFixture, ChannelSetupRecords)
{
    EnableCounterMode();
    projector->rc = 1;
    projector->rs = 2;
    projector->tk = 3;
    projector->hasDEK = true;
    projector->dek[0] = 0x77;
    _PCONSETUP_PARAM picture;
    _PCONSETUP_PARAM audio;
    projector->FillSetupParam(&picture, false);
    projector->FillSetupParam(&audio, true);
    EXPECT_STREQ(picture.address.GetString(), "127.0.0.1");
    EXPECT_EQ(picture.nEncryptType, 3);
    EXPECT_EQ(picture.nRC, 1u);
    EXPECT_EQ(picture.nRS, 2u);
    EXPECT_EQ(picture.nTK, 3u);
    EXPECT_EQ(picture.DEK[0], 0x77);
    // The picture and audio records differ only in their counter start values; without counter
    // mode both the type and the counter start are 0.
    EXPECT_EQ(picture.nCounterStart, session_crypto::kCtrStartPicture);
    EXPECT_EQ(audio.nCounterStart, session_crypto::kCtrStartAudio);
    manager.SetEncryptMode(0);
    projector->FillSetupParam(&picture, false);
    EXPECT_EQ(picture.nEncryptType, 0);
    EXPECT_EQ(picture.nCounterStart, 0u);
}

// ---------------------------------------------------------------- identifier

TEST_F(NetworkProjectorFixture, IdentifierMessages)
{
    unsigned char id[4] = {0xC0, 0xA8, 0x01, 0x02};
    unsigned char out[64];
    unsigned int length = 0;
    // Null id gives -1; no picture builder gives -2 for either channel.
    EXPECT_EQ(projector->CreateIdentifierPicture(nullptr, 0, out, &length), -1);
    EXPECT_TRUE(log.Contains("ID is null"));
    EXPECT_EQ(projector->CreateIdentifierPicture(id, 0, out, &length), -2);
    EXPECT_TRUE(log.Contains("Pcon is null"));
    EXPECT_EQ(projector->CreateIdentifierAudio(id, 0, out, &length), -2);

    projector->MakeBuilders(false);
    projector->SetupPictureControlImage();
    std::memset(out, 0xEE, sizeof out);
    // With no audio builder, CreateIdentifierAudio returns 0 but leaves the output untouched.
    EXPECT_EQ(projector->CreateIdentifierAudio(id, 0, out, &length), 0) << "no audio builder";
    EXPECT_EQ(out[0], 0xEE) << "nothing written";

    EXPECT_EQ(projector->CreateIdentifierPicture(id, 0, out, &length), 0);
    // 36 bytes: the id is at offsets 24 to 27 and offset 28 tells the channel, 0 for picture and 1
    // for audio.
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(std::memcmp(out, "TZMB0600", 8), 0);
    EXPECT_EQ(out[16], 16);
    EXPECT_EQ(out[17], 0);
    EXPECT_EQ(out[20], 0xD0);
    EXPECT_EQ(std::memcmp(out + 24, id, 4), 0);
    EXPECT_EQ(out[28], 0) << "picture channel";

    projector->MakeBuilders(true);
    projector->SetupPictureControlImage();
    projector->SetupPictureControlAudio();
    EXPECT_EQ(projector->CreateIdentifierAudio(id, 0, out, &length), 0);
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(out[28], 1) << "audio channel";
}

TEST_F(NetworkProjectorFixture, FrameSizeCallbackReachesTheClientOnlyInDongleKinds)
{
    // The client has no picture socket: reaching it answers -1.
    for (int kind : {0, 1, 3, 4}) {
        manager.SetConnectMode(kind);
        // Only connect kinds that CTool::IsMartenMode accepts reach the client, which answers -1
        // because it has no picture socket; other kinds return 0.
        EXPECT_EQ(CProjectorNetwork::FrameSizeCallback(projector, 36), CTool::IsMartenMode(kind) ? -1 : 0) << kind;
    }
    EXPECT_EQ(CProjectorNetwork::FrameSizeCallback(nullptr, 36), -1);
    // Every callback returns -1 for a null projector, and the picture callback also returns -1
    // when the projector has no client.
    EXPECT_EQ(CProjectorNetwork::PictureSendCallback(nullptr, nullptr, 0), -1);
    EXPECT_EQ(CProjectorNetwork::AudioSendCallback(nullptr, nullptr, 0), -1);
    projector->ReplaceClient(nullptr);
    EXPECT_EQ(CProjectorNetwork::PictureSendCallback(projector, nullptr, 0), -1);
}

// ---------------------------------------------------------------- screen format

struct Sink {
    std::vector<uint8_t> bytes;
};

// Send callback that appends every sent buffer to the Sink, so a test can inspect the exact bytes
// of a command.
int CaptureSend(void* context, unsigned char* data, unsigned int size)
{
    auto* sink = static_cast<Sink*>(context);
    sink->bytes.insert(sink->bytes.end(), data, data + size);
    return 0;
}

TEST_F(NetworkProjectorFixture, ChangeConfiguration)
{
    // The failures come in order: no picture builder gives -1, not sending gives -2, and no
    // dynamic resolution support gives -3.
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 32), -1);
    projector->MakeBuilders(false);
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 32), -2);
    projector->client->SetStatus(VaskClientStatus::Sending);
    projector->GetCapability()->setSupportDynamicResolutionChange(false);
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 32), -3);
    projector->GetCapability()->setSupportDynamicResolutionChange(true);

    Sink sink;
    _PCONSETUP_PARAM param;
    projector->FillSetupParam(&param, false);
    ASSERT_EQ(projector->GetPictureControlCommand()->Setup(&param, CaptureSend, nullptr, &sink), 0);
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 16), 0);
    // The plain configuration command is 44 bytes, with byte 20 set to 0xC8 and the depth at byte
    // 28.
    ASSERT_EQ(sink.bytes.size(), 44u);
    EXPECT_EQ(sink.bytes[20], 0xC8);
    EXPECT_EQ(sink.bytes[28], 16);

    // A newer family keeps a depth below 16 as it is (no pixel format).
    sink.bytes.clear();
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 8), 0);
    ASSERT_EQ(sink.bytes.size(), 44u);
    EXPECT_EQ(sink.bytes[28], 0);

    // Work area for projectors with pen position correction.
    projector->GetCapability()->setSupportInteractivePenPositionCorrection(true);
    sink.bytes.clear();
    EXPECT_EQ(projector->ChangeConfiguration(1024, 768, 32, 1920, 1080, 0, 0, 1920, 1040, false), 0);
    // With pen position correction the command grows to 66 bytes and byte 20 becomes 0xCC.
    ASSERT_EQ(sink.bytes.size(), 66u);
    EXPECT_EQ(sink.bytes[20], 0xCC);
    EXPECT_TRUE(log.Contains("Support interactive pen position correction."));
}

TEST_F(NetworkProjectorFixture, OlderFamiliesGetDepth16)
{
    TestProjector* older = AddProjector(2, "127.0.0.1", "127.0.0.3", 1024, 768, 1);
    // Type 1 yields an older-family capability; that family raises depth 8 to 16, where the newer
    // family sent 0.
    ASSERT_TRUE(older->GetCapability()->isVolm2Hoxe());
    older->GetCapability()->setSupportDynamicResolutionChange(true);
    older->GetCapability()->setSupportInteractivePenPositionCorrection(false);
    older->MakeBuilders(false);
    older->client->SetStatus(VaskClientStatus::Sending);
    Sink sink;
    _PCONSETUP_PARAM param;
    older->FillSetupParam(&param, false);
    ASSERT_EQ(older->GetPictureControlCommand()->Setup(&param, CaptureSend, nullptr, &sink), 0);
    EXPECT_EQ(older->ChangeConfiguration(1024, 768, 8), 0);
    ASSERT_EQ(sink.bytes.size(), 44u);
    EXPECT_EQ(sink.bytes[28], 16) << "a depth below 16 goes out as 16";
}

// ---------------------------------------------------------------- PIN

TEST_F(NetworkProjectorFixture, SharedWhiteboardPin)
{
    unsigned char out[16];
    // Before any PIN is set the length is 0; a null output buffer also returns 0.
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 0u) << "empty";
    unsigned char pin[16] = {'1', '2', '3', '4', '5', '6'};
    projector->SetSharedWBPinCode(6, pin);
    EXPECT_EQ(projector->GetSharedWBPinCode(nullptr), 0u);
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 6u);
    EXPECT_EQ(std::memcmp(out, "123456", 6), 0);

    unsigned char longer[16];
    std::memset(longer, '9', 16);
    projector->SetSharedWBPinCode(16, longer);
    // A length of 16 or more is ignored; 15 is the longest length kept.
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 6u) << "16 or more keeps the old PIN";
    projector->SetSharedWBPinCode(15, longer);
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 15u);
    projector->SetSharedWBPinCode(2, pin);
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 2u);
    // Shortening the PIN to 2 writes only 2 bytes, so out[2] stays 0.
    EXPECT_EQ(out[2], 0);
    projector->SetSharedWBPinCode(0, pin);
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 0u) << "0 clears";
    projector->SetSharedWBPinCode(4, pin);
    projector->SetSharedWBPinCode(4, nullptr);
    EXPECT_EQ(projector->GetSharedWBPinCode(out), 0u) << "null clears";
}

// ---------------------------------------------------------------- pen forwarding

TEST_F(NetworkProjectorFixture, PenOnlyReconnectStep)
{
    auto& clock = engineClock.Install<lumora::platform::ManualClock>();
    projector->SetWaitFCNOnlyReconnect(true);
    // The clock counts microseconds: 2499 ms is just short of the 2500 ms step, and one more
    // millisecond reaches it.
    clock.Advance(2499 * 1000);
    projector->NextFCNOnlyReconnectCmd(false);
    EXPECT_TRUE(projector->IsWaitFCNOnlyReconnect()) << "before 2500 ms";
    clock.Advance(1000);
    projector->NextFCNOnlyReconnectCmd(false);
    EXPECT_FALSE(projector->IsWaitFCNOnlyReconnect());
    EXPECT_TRUE(log.Contains("NotConnectingPcon."));
}

// The first tick of a process is 0: a wait stamped then is set, and ends as
// long after it as a wait stamped at any later tick.
TEST_F(NetworkProjectorFixture, WaitsStampedAtTheFirstTickAreSetAndEndWhenDue)
{
    // A clock reading 0 is behind any tick base: it starts one of its own.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>(0, false);
    // The first tick reads 0, yet each wait below must still stamp a non-zero tick, so a stamp of
    // 0 is never mistaken for no wait.
    ASSERT_EQ(CToolMac::GetTickCount(), 0u);
    projector->SetWaitReconnect(true, 99, 11);
    EXPECT_NE(projector->GetWaitReconnectTick(), 0u) << "the reconnect wait";
    projector->SetWaitReconnect(false, -1, -1);

    projector->SetWaitFCNOnlyReconnect(true);
    EXPECT_NE(projector->GetWaitFCNOnlyReconnectTick(), 0u) << "the pen-only wait";
    clock.Advance(2499 * 1000);
    projector->NextFCNOnlyReconnectCmd(false);
    EXPECT_TRUE(projector->IsWaitFCNOnlyReconnect()) << "before 2500 ms";
    clock.Advance(1000);
    projector->NextFCNOnlyReconnectCmd(false);
    EXPECT_FALSE(projector->IsWaitFCNOnlyReconnect()) << "at 2500 ms";
}

TEST_F(NetworkProjectorFixture, AllowFCNNeedsFlagAndStatus)
{
    struct Case {
        int use;
        uint32_t status;
        bool allow;
    };
    // FCN is allowed only when the use flag is set and the forwarding status is 2; otherwise
    // CheckFCNFunction returns 0.
    for (Case c : {Case{0, 0, false}, Case{1, 0, false}, Case{0, 1, false}, Case{1, 2, true}}) {
        projector->SetUseFCNFlg(c.use);
        projector->GetProjectorInfo()->m_nFwdStatus = c.status;
        EXPECT_EQ(projector->IsAllowFCN(), c.allow);
        if (!c.allow) {
            EXPECT_EQ(projector->CheckFCNFunction(), 0);
        }
    }
    // InitFCN returns -1 while no picture builder exists.
    EXPECT_EQ(projector->InitFCN(1, projector->GetProjectorInfo()->m_cLocalIPAddr,
                                 projector->GetProjectorInfo()->m_cProjectorIPAddr, 3621, nullptr, false, 0),
              -1)
        << "no picture builder";
}

TEST_F(ProjectorFixture, PerformanceInfoSetsTheSendInterval)
{
    lumora::test::TempDir dir;
    auto previous = std::filesystem::current_path();
    // The settings file is read from the working directory, so the test moves into a temporary one
    // and restores the directory and the process settings afterward.
    std::filesystem::current_path(dir.path());
    CPerformanceInfo::ResetProcessSettingsForTesting();
    dir.write("PerformanceSetting", "SendPicInterval=17\n");
    CPerformanceInfo info;
    info.Initialize(0, 0, 3);
    // The interval is 10 before any performance info; the manager passes the file's 17 on to the
    // projector, while a null info returns -1.
    EXPECT_EQ(projector->GetSendInterval(), 10u);
    EXPECT_EQ(projector->SetPerformanceInfo(nullptr), -1);
    EXPECT_EQ(manager.SetPerformanceInfo(&info), 0);
    EXPECT_EQ(projector->GetSendInterval(), static_cast<unsigned int>(info.GetSendPicInterval()));
    EXPECT_EQ(projector->GetSendInterval(), 17u);
    std::filesystem::current_path(previous);
    CPerformanceInfo::ResetProcessSettingsForTesting();
}

} // namespace

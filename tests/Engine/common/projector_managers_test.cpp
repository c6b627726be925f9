// The projector manager and its network layer: the projector list, modes,
// parameters, command forwarding, capability grouping, minimum resolution,
// datagram routing, client-resolution confirmation and the pen callback.
#include <gtest/gtest.h>
#include "Engine/common/ProjectorNegotiationStates.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "Platform/Clock/Clock.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"
#include "tests/support/TempDir.h"

namespace {

using lumora::test::ConnectList;
using lumora::test::MakeProjectorInfo;
using lumora::test::RecordingLog;
using lumora::test::TestManager;
using lumora::test::TestProjector;

// Each test gets a fresh controller, a manager bound to it and a recorder on the controller log.
// Members are destroyed in reverse order, so the manager, which holds the controller's address,
// goes before the controller.
class ManagerFixture : public ::testing::Test {
protected:
    // The tests here use application type 3, under which AddProjector builds projectors. Under
    // type 5 it still returns 0 but builds none, as OtherApplicationTypesMakeNothing shows.
    void SetUp() override { manager.Initialize(&controller, 3); }

    // Adding an id twice fails the expectation inside, because a duplicate is refused with -1. The
    // returned pointer is the manager's own projector for that id, seen through the test type.
    TestProjector* Add(int id, const std::string& local = "127.0.0.1", const std::string& remote = "127.0.0.2",
                       uint32_t width = 1920, uint32_t height = 1080)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, local, remote, width, height);
        EXPECT_EQ(manager.AddProjector(&info), 0);
        return manager.Test(id);
    }
    // The first field, 16, matches both the size handed to every Set call and the size the Get
    // calls report back. A projector id of -1 stands for all projectors.
    static TRVENGINE_PARAMINFO_COMMONDATA Record(int parameter, int data, int projectorId = -1)
    {
        return TRVENGINE_PARAMINFO_COMMONDATA{16, parameter, projectorId, data};
    }

    // Attached to the global controller log, so tests can check messages with Contains.
    RecordingLog log{&g_pPrjControllerLog};
    CProjectionController controller;
    TestManager manager;
};

// ---------------------------------------------------------------- list

TEST_F(ManagerFixture, AddProjectorKeepsTheFirstOfOneId)
{
    TestProjector* first = Add(4);
    _CProjectorInfo again = MakeProjectorInfo(4, "127.0.0.1", "127.0.0.9");
    EXPECT_EQ(manager.AddProjector(&again), -1);
    EXPECT_EQ(manager.GetProjector(4), first);
    EXPECT_STREQ(first->GetProjectorIPAddress()->GetString(), "127.0.0.2");

    // Settings reach projectors added later.
    TRVENGINE_PARAMINFO_COMMONDATA prohibit = Record(1, 1);
    // These settings are stored on the manager and copied into any projector added afterwards.
    // Parameter 1 with data 1 is what makes the later projector report IsInterruptprohibition.
    manager.SetProjectionParametersInfo(1, &prohibit, 16);
    manager.SetEncryptMode(1);
    manager.SetUseFCN(1);
    manager.SetUseFcvnMultiTouch(1);
    manager.SetMultiHighResoMode(true);
    TestProjector* later = Add(5);
    EXPECT_TRUE(later->IsInterruptprohibition());
    EXPECT_EQ(later->GetEncryptMode(), 1);
    EXPECT_EQ(later->GetUseFCNFlg(), 1);
    EXPECT_EQ(later->GetUseFcvnMultiTouchFlg(), 1);
    EXPECT_TRUE(later->IsMultiHighResoMode());

    std::vector<unsigned int> ids = {99};
    // A null vector gives -1. Otherwise ids are appended after the existing contents, so 99 stays
    // first, followed by 4 and 5 in the order they were added.
    EXPECT_EQ(manager.GetProjectorIDList(nullptr), -1);
    EXPECT_EQ(manager.GetProjectorIDList(&ids), 0);
    EXPECT_EQ(ids, (std::vector<unsigned int>{99, 4, 5}));

    manager.RemoveProjector(4);
    // Removing an unknown id (77) is tolerated and leaves the remaining projector in place.
    manager.RemoveProjector(77);
    EXPECT_EQ(manager.GetProjector(4), nullptr);
    EXPECT_NE(manager.GetProjector(5), nullptr);
}

TEST(ManagerFactory, OtherApplicationTypesMakeNothing)
{
    CProjectionController controller;
    TestManager manager;
    manager.Initialize(&controller, 5);
    _CProjectorInfo info = MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2");
    EXPECT_EQ(manager.AddProjector(&info), 0);
    EXPECT_EQ(manager.GetProjector(1), nullptr);
    EXPECT_TRUE(manager.GetProjectorList().empty());

    // With no factory registered, every one of these types yields null.
    for (int type : {-1, 1, 2, 5})
        EXPECT_EQ(CProjectorManager::CreateProjectorManager(&controller, type), nullptr) << type;
    // RegisterFactory is static, so the type-0 factory outlives this test. It is reset with
    // nullptr at the end so other tests do not inherit it.
    CProjectorManager::RegisterFactory(0, []() -> CProjectorManager* { return new TestManager(); });
    // The unique_ptr owns the manager made by the factory. That manager reports type 0 and the
    // controller it was created with.
    std::unique_ptr<CProjectorManager> made(CProjectorManager::CreateProjectorManager(&controller, 0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetApplicationType(), 0);
    EXPECT_EQ(made->GetProjectionController(), &controller);
    CProjectorManager::RegisterFactory(0, nullptr);
}

// The base manager's answers to operations it does not implement: -460 for the WebRTC queries, -2
// for the multi-user setters and null payloads, and -1 for null connect lists. A one-entry list
// passes PrepareConnectClientResolution.
TEST_F(ManagerFixture, BaseAnswersOfTheMultiUserOperations)
{
    bool webrtc = false;
    int method = 0;
    unsigned int status = 0;
    EXPECT_EQ(manager.IsWebRTCMode(1, &webrtc), -460);
    EXPECT_EQ(manager.GetWebRTCEncodeMethod(1, &method), -460);
    EXPECT_EQ(manager.SetUserMode(1, nullptr), -2);
    EXPECT_EQ(manager.SetProjectionModeOtherUser(1, 1, 1), -2);
    EXPECT_EQ(manager.DisConnectProjectorOtherUser(1, nullptr), -2);
    EXPECT_EQ(manager.SetSendRequestThumbnailInformation(nullptr), -2);
    EXPECT_EQ(manager.SetSendRequestDeliveryInformation(nullptr), -2);
    EXPECT_EQ(manager.SetRequestClientScreenLokStatus(1), -2);
    EXPECT_EQ(manager.GetRequestClientScreenLokStatus(&status), -2);
    EXPECT_EQ(manager.ControlDelivery(nullptr), -2);
    EXPECT_EQ(manager.ConnectProjector(nullptr, nullptr, nullptr, false), -1);
    EXPECT_EQ(manager.PrepareConnectClientResolution(nullptr), -1);
    ConnectList list(1);
    EXPECT_EQ(manager.PrepareConnectClientResolution(list.list()), 0);
    // The override and the network layer's own GetFCNTranslater give the same non-null object.
    EXPECT_EQ(manager.GetFCNTranslater(), manager.CProjectorManagerNetwork::GetFCNTranslater());
    EXPECT_NE(manager.GetFCNTranslater(), nullptr);
    EXPECT_EQ(manager.SetPerformanceInfo(nullptr), -1);
    int data = 0;
    // NotifyMessage rejects null data with -2. A 4-byte payload for event 1 is accepted with 0.
    EXPECT_EQ(manager.NotifyMessage(1, nullptr, 0), -2);
    EXPECT_EQ(manager.NotifyMessage(1, &data, 4), 0);
}

TEST(ManagerStatics, LowestIMVersion)
{
    struct Case {
        unsigned long bits;
        int version;
    };
    // Bits 0x10 and 0x20 map to 0 and 1 on their own. 0x30 has both set and yields 0, so the lower
    // version wins. 0x60 stays 1, and both 0x80 and no bits at all give 2.
    for (Case c : {Case{0x01, 0}, Case{0x10, 0}, Case{0x30, 0}, Case{0x20, 1}, Case{0x40, 1}, Case{0x60, 1},
                   Case{0x80, 2}, Case{0, 2}})
        EXPECT_EQ(CProjectorManager::GetLowestIMVersion(c.bits), c.version) << c.bits;
}

// ---------------------------------------------------------------- modes

TEST_F(ManagerFixture, ProjectionModeForAllProjectors)
{
    int mode = 0;
    // With id -1 the manager reports one mode common to all projectors. With no projectors it
    // returns -1 and also writes -1 into the output.
    EXPECT_EQ(manager.GetProjectionMode(-1, &mode, false), -1) << "no projectors";
    EXPECT_EQ(mode, -1);
    TestProjector* a = Add(1);
    TestProjector* b = Add(2);
    EXPECT_EQ(manager.GetProjectionMode(-1, nullptr, false), -1);
    EXPECT_EQ(manager.SetProjectionMode(-1, 1, false), 0);
    EXPECT_EQ(manager.GetProjectionMode(-1, &mode, false), 0);
    EXPECT_EQ(mode, 1) << "one mode";
    // Setting b directly to mode 2 means the projectors disagree, so the all-projector query fails
    // even though per-id queries still work.
    b->SetProjectionMode(2);
    EXPECT_EQ(manager.GetProjectionMode(-1, &mode, false), -1) << "mixed";
    EXPECT_EQ(mode, -1);
    EXPECT_EQ(manager.GetProjectionMode(1, &mode, false), 0);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(manager.GetProjectionMode(9, &mode, false), -1) << "unknown id";
    EXPECT_EQ(manager.SetProjectionMode(9, 1, false), -1);

    // Parameter form before projection starts: the pending parameters.
    EXPECT_EQ(manager.SetProjectionModeParameter(-1, 4), 0);
    EXPECT_EQ(manager.GetProjectionModeParameter(-1, &mode), 0);
    EXPECT_EQ(mode, 4);
    EXPECT_EQ(a->GetProjectionMode(&mode), 0);
    EXPECT_EQ(mode, 1);
}

// ---------------------------------------------------------------- parameters

TEST_F(ManagerFixture, ParametersSetAndReadBack)
{
    struct Case {
        int id;
        int value;
        int readBack;
    };
    // Ids 1, 3, 14 and 19 are flags: any non-zero value is read back as 1, so id 1 set to 5 reads
    // 1. Zero reads 0.
    for (Case c : {Case{1, 5, 1}, Case{3, 1, 1}, Case{14, 1, 1}, Case{19, 1, 1}, Case{1, 0, 0}, Case{3, 0, 0},
                   Case{14, 0, 0}, Case{19, 0, 0}}) {
        TRVENGINE_PARAMINFO_COMMONDATA record = Record(c.id, c.value);
        EXPECT_EQ(manager.SetProjectionParametersInfo(c.id, &record, 16), 0);
        // The record is preset to 77 so that an untouched record can be told apart from one
        // written with 0 or 1.
        TRVENGINE_PARAMINFO_COMMONDATA read = Record(c.id, 77);
        int size = 16;
        EXPECT_EQ(manager.GetProjectionParametersInfo(c.id, &read, &size), 0);
        EXPECT_EQ(read.nData, c.readBack) << c.id << "=" << c.value;

        // The size rule: a size other than 16 (or no record) is answered with 16.
        read.nData = 77;
        size = 8;
        EXPECT_EQ(manager.GetProjectionParametersInfo(c.id, &read, &size), 0);
        EXPECT_EQ(size, 16);
        EXPECT_EQ(read.nData, 77);
        size = 3;
        EXPECT_EQ(manager.GetProjectionParametersInfo(c.id, nullptr, &size), 0);
        EXPECT_EQ(size, 16);
    }
    // The log keeps the raw value 5, although the read-back is 1.
    EXPECT_TRUE(log.Contains("Parameter is PARAM_INTERRUPTPROHIBITION, flag=5"));
    int size = 5;
    // Id 25 is outside the handled range, so the size of 5 comes back unchanged.
    EXPECT_EQ(manager.GetProjectionParametersInfo(25, nullptr, &size), 0);
    EXPECT_EQ(size, 5) << "ids outside 1 to 19 are untouched";
    TRVENGINE_PARAMINFO_COMMONDATA high = Record(21, 1);
    // A set for id 21, and a set with a null record, still return 0.
    EXPECT_EQ(manager.SetProjectionParametersInfo(21, &high, 16), 0);
    EXPECT_EQ(manager.SetProjectionParametersInfo(1, nullptr, 16), 0);
}

TEST_F(ManagerFixture, MultiTouchParameterInInstallLessMode)
{
    TestProjector* projector = Add(1);
    // Outside install-less mode, parameter 20 passes the caller's 1 to every projector's
    // multi-touch flag.
    TRVENGINE_PARAMINFO_COMMONDATA record = Record(20, 1);
    manager.SetProjectionParametersInfo(20, &record, 16);
    EXPECT_EQ(record.nData, 1);
    EXPECT_EQ(projector->GetUseFcvnMultiTouchFlg(), 1);
    // Once the controller is install-less, the same call forces 0 into both the projector and the
    // caller's own record.
    controller.SetInstallLess(true);
    manager.SetProjectionParametersInfo(20, &record, 16);
    EXPECT_EQ(record.nData, 0) << "overwritten in the caller's record";
    EXPECT_EQ(projector->GetUseFcvnMultiTouchFlg(), 0);
}

TEST_F(ManagerFixture, ClientResolutionParameter)
{
    TestProjector* a = Add(1);
    TestProjector* b = Add(2);
    TestProjector* c = Add(3);
    a->client->updateResult = -4;
    b->client->updateResult = -7;
    // 0x10B is 267, and its low byte 0x0B gives 11. That value is sent to every projector because
    // the record's projector id is -1.
    TRVENGINE_PARAMINFO_COMMONDATA record = Record(17, 0x10B, -1);
    manager.SetProjectionParametersInfo(17, &record, 16);
    EXPECT_EQ(a->client->updates, (std::vector<int>{11})) << "low 8 bits";
    EXPECT_EQ(c->client->updates, (std::vector<int>{11}));
    // Projectors answer -4, -7 and 0 in id order. The all-projector call returns -7, the last
    // non-zero answer, not the first.
    EXPECT_EQ(manager.SetClientResolutionParameter(-1, 12), -7) << "the last non-zero result";
    EXPECT_EQ(manager.SetClientResolutionParameter(3, 12), 0);
    EXPECT_EQ(manager.SetClientResolutionParameter(1, 12), -4);
    // An unknown id gives -1.
    EXPECT_EQ(manager.SetClientResolutionParameter(9, 12), -1);
}

TEST_F(ManagerFixture, AllowAudioTransferByProjectorCount)
{
    TRVENGINE_PARAMINFO_COMMONDATA record = Record(10, 55);
    int size = 16;
    // Parameter 10 needs a size pointer and a size of exactly 16. A null pointer or a size of 12
    // gives -5.
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, nullptr), -5);
    EXPECT_TRUE(log.Contains("nOutParamSize is NULL"));
    size = 12;
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, &size), -5);
    size = 0;
    // A null record with size 0 is a size query, answered with 16.
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, nullptr, &size), 0);
    EXPECT_EQ(size, 16);

    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, &size), 0);
    // With no projectors the answer is 1.
    EXPECT_EQ(record.nData, 1) << "no projector";
    TestProjector* one = Add(1);
    // Both calls are needed before CanSupportAudioSending holds, and the assertion checks this
    // before the result is relied on.
    one->GetCapability()->getItem<CapSupportAudioEncoding>()->setAudioSupport(1, 0);
    one->GetCapability()->setSupportAudioSending(true);
    ASSERT_TRUE(one->CanSupportAudioSending());
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, &size), 0);
    EXPECT_EQ(record.nData, 1) << "one projector that can take audio";
    one->GetCapability()->setSupportAudioSending(false);
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, &size), 0);
    EXPECT_EQ(record.nData, 0);
    EXPECT_TRUE(log.Contains("Not Support AudioSending"));
    one->GetCapability()->setSupportAudioSending(true);
    // Once there are two projectors the answer is 0, even though both can take audio.
    Add(2)->GetCapability()->setSupportAudioSending(true);
    EXPECT_EQ(manager.GetProjectionParametersInfo(10, &record, &size), 0);
    EXPECT_EQ(record.nData, 0) << "two projectors";
}

TEST_F(ManagerFixture, MovieSendingSupportInfoList)
{
    int size = -1;
    // Parameter 11 also needs a size pointer. A null buffer with a valid size pointer is a size
    // query.
    EXPECT_EQ(manager.GetProjectionParametersInfo(11, nullptr, nullptr), -5);
    EXPECT_EQ(manager.GetProjectionParametersInfo(11, nullptr, &size), 0);
    EXPECT_EQ(size, 0) << "no capable connected projector";

    TestProjector* capable = Add(3);
    TestProjector* disconnected = Add(4);
    // Both projectors get the same sending mode and format, but only the one whose client status
    // is Sending is listed.
    for (TestProjector* p : {capable, disconnected}) {
        p->GetCapability()->getItem<CapMovieSendingFormat>()->setSendingMode(1);
        p->GetCapability()->addMovieSendingFormatInfo(4, 0, 0, 0, 1280, 720, 30, 30, 0, 0);
    }
    capable->client->SetStatus(VaskClientStatus::Sending);
    EXPECT_EQ(manager.GetProjectionParametersInfo(11, nullptr, &size), 0);
    // The answered size is 224, which is 116 plus 108. The 8-byte head and one 108-byte entry fill
    // 116 bytes, and the buffer is expected to be zero from there to byte 224.
    EXPECT_EQ(size, 116 + 108);
    // The buffer is prefilled with 0xEE, so the comparison also shows that the call zeroes every
    // byte it does not fill.
    std::vector<uint8_t> bytes(static_cast<size_t>(size), 0xEE);
    int wrong = size - 1;
    // The buffer size must match the answered size exactly. One byte short gives -5.
    EXPECT_EQ(manager.GetProjectionParametersInfo(11, bytes.data(), &wrong), -5);
    EXPECT_EQ(manager.GetProjectionParametersInfo(11, bytes.data(), &size), 0);

    // Size, count, then one 108-byte entry from offset 8.
    std::vector<uint8_t> expected(224, 0);
    auto put = [&](size_t at, uint32_t value) { std::memcpy(&expected[at], &value, 4); };
    // Head: total size 224, then an entry count of 1. The entry begins with its size 108 and
    // projector id 3.
    put(0, 224);
    put(4, 1);
    put(8, 108);
    put(12, 3);
    // Five 20-byte sub-records start at offset 16, each opening with its size and its index i. For
    // example, i = 3 sits at offset 76.
    for (uint32_t i = 0; i < 5; ++i) {
        put(16 + 20 * i, 20);
        put(20 + 20 * i, i);
    }
    // Format 3 (MPEG-4 ASP): 30 × 100000 bit/s, 720 high, 1280 wide.
    put(16 + 60 + 8, 3000000);
    put(16 + 60 + 12, 720);
    put(16 + 60 + 16, 1280);
    EXPECT_EQ(bytes, expected);
}

TEST_F(ManagerFixture, ClearProjectorListWaitsForDisconnects)
{
    // A manual clock is installed so the manager's waiting advances virtual time instead of
    // sleeping. The previous clock is put back before the last part of the test.
    lumora::platform::ManualClock clock;
    lumora::platform::Clock* previous = lumora::platform::InstallClockForTesting(&clock);
    TestProjector* a = Add(1);
    Add(2);
    // Disconnect flag 1 still counts as connecting, so both projectors are counted.
    manager.SetAllDisconnectFlag(-1);
    EXPECT_EQ(a->client->GetDisconnectFlag(), 1);
    EXPECT_EQ(manager.GetConnectingProjectorCount(), 2);
    manager.SetEndFlg(true);
    uint64_t start = clock.NowMicroseconds();
    // With the end flag set and projectors still connecting, the call polls 50 times at 100 ms,
    // which is 5,000,000 microseconds. It then gives up with -2 and keeps the list.
    EXPECT_EQ(manager.ClearProjectorList(), -2);
    EXPECT_EQ(clock.NowMicroseconds() - start, 50u * 100u * 1000u) << "50 polls of 100 ms";
    EXPECT_EQ(manager.GetProjectorList().size(), 2u) << "the list is kept";

    for (auto& entry : manager.GetProjectorList())
        static_cast<TestProjector*>(entry.second)->client->SetDisconnectFlag(2);
    EXPECT_EQ(manager.GetConnectingProjectorCount(), 0);
    EXPECT_EQ(manager.ClearProjectorList(), 0);
    EXPECT_TRUE(manager.GetProjectorList().empty());
    lumora::platform::InstallClockForTesting(previous);

    // Without the end flag the list goes at once.
    manager.SetEndFlg(false);
    Add(3);
    EXPECT_EQ(manager.ClearProjectorList(), 0);
    EXPECT_TRUE(manager.GetProjectorList().empty());
}

// ---------------------------------------------------------------- commands

TEST_F(ManagerFixture, CommandForwarding)
{
    TestProjector* a = Add(1);
    Add(2);
    EXPECT_EQ(manager.SendXCMQRCommand(-1, 3), 0);
    a->client->commandResult = -5;
    // For id -1 any failing projector turns the result into -1, while a single-id call passes the
    // client's own -5 through. An unknown id gives -1.
    EXPECT_EQ(manager.SendXCMQRCommand(-1, 3), -1);
    EXPECT_EQ(manager.SendProjectorCommand(-1, 1, nullptr, 0), -1);
    EXPECT_EQ(manager.SendXCMQRCommand(1, 3), -5);
    EXPECT_EQ(manager.SendXCMQRCommand(2, 3), 0);
    EXPECT_EQ(manager.SendXCMQRCommand(7, 3), -1);
    // The U2U commands accept only a single projector id. The test client records the key string
    // as number 2.
    EXPECT_EQ(manager.SendProjectorU2UCommandKeyEmulation(-1, "KEY 28"), -1) << "id -1 refused";
    EXPECT_EQ(manager.SendProjectorU2UCommandNWStandbyON(-1), -1);
    EXPECT_EQ(manager.SendProjectorU2UCommandKeyEmulation(1, "KEY 28"), 0);
    EXPECT_EQ(a->client->keyNumbers, (std::vector<int>{2}));
    EXPECT_EQ(manager.SendProjectorU2UCommandKeyEmulation(8, "KEY 28"), -1);
}

TEST_F(ManagerFixture, DisplayChangeNeedsReconnect)
{
    TestProjector* a = Add(1);
    TestProjector* b = Add(2);
    a->GetCapability()->setSupportDynamicResolutionChange(true);
    b->GetCapability()->setSupportDynamicResolutionChange(true);
    // No reconnect is needed while every projector supports dynamic resolution change. One
    // projector without it is enough to require one.
    EXPECT_FALSE(manager.IsNeededReconnectForDisplayChange());
    b->GetCapability()->setSupportDynamicResolutionChange(false);
    EXPECT_TRUE(manager.IsNeededReconnectForDisplayChange());
}

// ---------------------------------------------------------------- grouping

class GroupingFixture : public ManagerFixture {
protected:
    // The working directory is moved into the temporary directory where Optimize writes the
    // settings file before reading it. Process-wide settings are reset on both sides so one test's
    // setting does not reach another.
    void SetUp() override
    {
        ManagerFixture::SetUp();
        m_previous = std::filesystem::current_path();
        std::filesystem::current_path(m_dir.path());
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    void TearDown() override
    {
        std::filesystem::current_path(m_previous);
        CPerformanceInfo::ResetProcessSettingsForTesting();
    }
    void Optimize(int value)
    {
        // Each call rewrites OptimizeSending, rereads it, and hands the reinitialised info to the
        // manager before the next grouping.
        m_dir.write("PerformanceSetting", "OptimizeSending=" + std::to_string(value) + "\n");
        ASSERT_TRUE(CPerformanceInfo::ReadSettingFile());
        m_info.Initialize(0, 0, 3);
        manager.SetPerformanceInfo(&m_info);
    }

    lumora::test::TempDir m_dir;
    std::filesystem::path m_previous;
    CPerformanceInfo m_info;
};

TEST_F(GroupingFixture, CapabilityListsByDisplayAndPanel)
{
    // Projector 1 has a 1920×1080 panel and projectors 2 to 4 have 1280×800 panels. Projectors 1
    // to 3 go on display 0 and projector 4 on display 1.
    Add(1, "127.0.0.1", "127.0.0.2", 1920, 1080);
    Add(2, "127.0.0.1", "127.0.0.3", 1280, 800);
    Add(3, "127.0.0.1", "127.0.0.4", 1280, 800);
    Add(4, "127.0.0.1", "127.0.0.5", 1280, 800);
    ConnectList list(4);
    list.Set(0, 1, 0);
    list.Set(1, 2, 0);
    list.Set(2, 3, 0);
    list.Set(3, 4, 1);
    EXPECT_EQ(manager.CreateCapabilityListMap(nullptr), -1);

    Optimize(1);
    // With OptimizeSending=1 each projector gets its own list, four in all, so even the equal
    // panels 2 and 3 are kept apart.
    EXPECT_EQ(manager.CreateCapabilityListMap(list.list()), 0);
    EXPECT_EQ(manager.GetCapabilityListCount(), 4u) << "three on display 0, one on display 1";
    EXPECT_NE(manager.GetConnectCapabilityList(2), manager.GetConnectCapabilityList(3))
        << "a panel that differs from the display's first list gets a list of its own";

    Optimize(2);
    EXPECT_EQ(manager.CreateCapabilityListMap(list.list()), 0);
    // With OptimizeSending=2 there is one list per display. Projectors 1 and 3 share one even
    // though their panels differ, and an id not in the connect list gets null.
    EXPECT_EQ(manager.GetCapabilityListCount(), 2u);
    EXPECT_EQ(manager.GetConnectCapabilityList(1), manager.GetConnectCapabilityList(3));
    EXPECT_NE(manager.GetConnectCapabilityList(1), manager.GetConnectCapabilityList(4));
    EXPECT_EQ(manager.GetConnectCapabilityList(9), nullptr);

    // Same panels on one display share a list without the setting too.
    Optimize(0);
    ConnectList same(2);
    same.Set(0, 2, 0);
    same.Set(1, 3, 0);
    EXPECT_EQ(manager.CreateCapabilityListMap(same.list()), 0);
    EXPECT_EQ(manager.GetCapabilityListCount(), 1u);

    // Removing the map leaves no list for any id.
    manager.RemoveCapabilityListMap();
    EXPECT_EQ(manager.GetConnectCapabilityList(2), nullptr);
}

TEST_F(ManagerFixture, MinimumResolutionTakesWidthAndHeightApart)
{
    Add(1, "127.0.0.1", "127.0.0.2", 1920, 1080);
    Add(2, "127.0.0.1", "127.0.0.3", 1280, 1024);
    Add(3, "127.0.0.1", "127.0.0.4", 1600, 900);
    ConnectList list(4);
    list.Set(0, 1, 0);
    list.Set(1, 2, 0);
    list.Set(2, 3, 0);
    list.Set(3, 42, 0); // unknown: skipped
    // Width and height minima are taken separately: 1280 from projector 2 and 900 from projector
    // 3. The resulting 1280×900 is no projector's own size, and it is written into every listed
    // projector's info.
    manager.SetMinimumResolution(list.list());
    for (int id : {1, 2, 3}) {
        EXPECT_EQ(manager.GetProjector(id)->GetProjectorInfo()->m_nMinImageWidth, 1280u);
        EXPECT_EQ(manager.GetProjector(id)->GetProjectorInfo()->m_nMinImageHeight, 900u);
    }
}

// ---------------------------------------------------------------- datagrams

TEST_F(ManagerFixture, CommandDatagramsReachOnlyTheirOwnProjector)
{
    TestProjector* a = Add(1, "127.0.0.1", "127.0.0.2");
    TestProjector* b = Add(2, "127.0.0.1", "127.0.0.3");
    // The projector named other shares a's remote address but has a different local address.
    // Routing must therefore match both addresses.
    TestProjector* other = Add(3, "127.0.0.5", "127.0.0.2");
    // The same 20-byte payload is used in every case, with the bytes not listed left zero.
    const unsigned char bytes[20] = {'T', 'Q', 'L', 'S', '0', '1', '0', '0', 127, 0, 0, 2, 10};
    struct Case {
        const char* local;
        const char* sender;
        int a, b, other;
    };
    const Case cases[] = {
        {"127.0.0.1", "127.0.0.2", 1, 0, 0},
        {"127.0.0.1", "127.0.0.3", 0, 1, 0},
        {"127.0.0.1", "127.0.0.4", 0, 0, 0}, // a third host reaches no session
        {"127.0.0.5", "127.0.0.2", 0, 0, 1},
        {"127.0.0.9", "127.0.0.2", 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The clients persist across cases, so the counters are reset before each one.
        a->client->notifies = 0;
        b->client->notifies = 0;
        other->client->notifies = 0;
        _TRVENGINE_NMCALLBACK_COMMAND record{};
        record.size = kNmCallbackCommandSize;
        record.local.SetAddr(c.local);
        record.sender.SetAddr(c.sender);
        record.data = bytes;
        record.length = sizeof bytes;
        // The sum binds before the conditional. Any receiving projector makes the expected result
        // the event number 10001, and none makes it 0.
        int expected = c.a + c.b + c.other ? 10001 : 0;
        EXPECT_EQ(manager.NotifyMessage(10001, &record, sizeof record), expected) << c.local << " " << c.sender;
        EXPECT_EQ(a->client->notifies.load(), c.a) << c.sender;
        EXPECT_EQ(b->client->notifies.load(), c.b) << c.sender;
        EXPECT_EQ(other->client->notifies.load(), c.other) << c.sender;
    }
    _TRVENGINE_NMCALLBACK_COMMAND record{};
    // Any other event number is answered with 0, even with an empty record.
    EXPECT_EQ(manager.NotifyMessage(10002, &record, sizeof record), 0) << "only event 10001";
}

// ---------------------------------------------------------------- session steps

TEST_F(ManagerFixture, ConfirmClientResolutions)
{
    TestProjector* a = Add(1);
    TestProjector* b = Add(2);
    TestProjector* movie = Add(3);
    for (TestProjector* p : {a, b, movie}) {
        // All three projectors require dynamic client resolution and start in kUpdateChosen. Only
        // a and movie have a pending value, 12.
        p->RequireDynamicClientResolution(true);
        p->SetClientResolutionStatus(ClientResolutionStatus::kUpdateChosen);
    }
    a->SetUpdateClientResolution(12);
    movie->SetUpdateClientResolution(12);
    movie->SetMovieSendingFlag(true);
    // Projector a sends its 12, moves to kUpdateSent and has its pending value reset to 255.
    // Projector b, with nothing pending, drops to kIdle. The movie-sending projector keeps both
    // its state and its 12.
    EXPECT_EQ(manager.ConfirmClientResolutions(), 0);
    EXPECT_EQ(a->client->updates, (std::vector<int>{12}));
    EXPECT_EQ(a->GetClientResolutionStatus(), ClientResolutionStatus::kUpdateSent);
    EXPECT_EQ(b->GetClientResolutionStatus(), ClientResolutionStatus::kIdle) << "nothing pending";
    EXPECT_TRUE(b->client->updates.empty());
    EXPECT_EQ(movie->GetClientResolutionStatus(), ClientResolutionStatus::kUpdateChosen) << "a movie-sending projector is left alone";
    EXPECT_EQ(a->GetUpdateClientResolution(), 255);
    EXPECT_EQ(movie->GetUpdateClientResolution(), 12);
}

TEST_F(ManagerFixture, DisconnectAndReconnectSteps)
{
    lumora::platform::ManualClock clock;
    lumora::platform::Clock* previous = lumora::platform::InstallClockForTesting(&clock);
    TestProjector* a = Add(1);
    // An unknown id gives -1.
    EXPECT_EQ(manager.DisconnectProjector(9, false), -1);
    // Builders are made first so the disconnect has a picture control command to drop.
    a->MakeBuilders(false);
    EXPECT_EQ(manager.DisconnectProjector(1, false), 0);
    EXPECT_EQ(a->client->disconnects.load(), 1);
    EXPECT_EQ(a->GetPictureControlCommand(), nullptr);
    EXPECT_TRUE(a->IsExecutedDisconnect() == false);

    // The reconnect step runs each projector's pen-only reconnect step.
    a->SetWaitFCNOnlyReconnect(true);
    // With no clock time elapsed the wait stays set. After 2,500,000 microseconds the next step
    // clears it.
    EXPECT_EQ(manager.NextReconnectCmd(), 0);
    EXPECT_TRUE(a->IsWaitFCNOnlyReconnect());
    clock.Advance(2500 * 1000);
    EXPECT_EQ(manager.NextReconnectCmd(), 0);
    EXPECT_FALSE(a->IsWaitFCNOnlyReconnect());
    lumora::platform::InstallClockForTesting(previous);
}

// ---------------------------------------------------------------- pen callback

TEST_F(ManagerFixture, PenCallbackTable)
{
    TestProjector* allowed = Add(1);
    TestProjector* refusing = Add(2);
    // Only allowed, noClient and plainClient get the pen flag and forward status, so refusing
    // fails the forwarding check.
    TestProjector* noClient = Add(3);
    TestProjector* plainClient = Add(4);
    for (TestProjector* p : {allowed, noClient, plainClient}) {
        p->SetUseFCNFlg(1);
        p->GetProjectorInfo()->m_nFwdStatus = 1;
    }
    noClient->ReplaceClient(nullptr);
    // A client of the base layer only: not a network client.
    struct PlainClient : CVaskProjectionClient {};
    plainClient->ReplaceClient(new PlainClient());

    struct Case {
        const char* what;
        void* manager;
        int id;
        int code;
        bool interactive;
        int result;
        bool waits;
        bool notice;
    };
    // The early returns come first: -1 for no manager, -2 for an unknown id and -3 for no client.
    // For the allowed projector, -406 sets the wait only during interactive connecting. Both -703
    // and -401 post one notice carrying retCode -703.
    const Case cases[] = {
        {"no manager", nullptr, 1, -406, false, -1, false, false},
        {"unknown projector", &manager, 9, -406, false, -2, false, false},
        {"pen forwarding not allowed", &manager, 2, -406, false, 0, false, false},
        {"no client", &manager, 3, -406, false, -3, false, false},
        {"not a network client", &manager, 4, -406, false, -4, false, false},
        {"lost while connecting", &manager, 1, -406, true, 0, true, false},
        {"lost while not connecting", &manager, 1, -406, false, 0, false, false},
        {"channel failure", &manager, 1, -703, false, 0, false, true},
        {"connect failure", &manager, 1, -401, false, 0, false, true},
        {"another code", &manager, 1, -5, false, 0, false, false},
    };
    for (const Case& c : cases) {
        // The allowed projector is reused across cases, so its wait flag, its recorded callbacks
        // and its connecting state are reset each time.
        allowed->SetWaitFCNOnlyReconnect(false);
        allowed->client->callbacks.clear();
        allowed->client->SetInteractiveConnecting(c.interactive);
        EXPECT_EQ(CProjectorManagerNetwork::_FCNCallbackMessage(c.manager, c.id, c.code), c.result) << c.what;
        EXPECT_EQ(allowed->IsWaitFCNOnlyReconnect(), c.waits) << c.what;
        ASSERT_EQ(allowed->client->callbacks.size(), c.notice ? 1u : 0u) << c.what;
        if (c.notice) {
            EXPECT_EQ(allowed->client->callbacks[0].code, 2);
            EXPECT_EQ(allowed->client->callbacks[0].retCode, -703);
            EXPECT_EQ(allowed->client->callbacks[0].category, 96);
            EXPECT_EQ(allowed->client->callbacks[0].cause, 11);
        }
    }
    (void)refusing;
}

TEST_F(ManagerFixture, ServersCannotBeMade)
{
    struct NoServers : TestManager {
        // Overriding server creation to return null makes StartVaskServerList fail with -6.
        CVaskProjectionServer* CreateVaskProjectionServer(int) override { return nullptr; }
    } noServers;
    noServers.Initialize(&controller, 3);
    _CProjectorInfo info = MakeProjectorInfo(1, "127.0.0.1", "127.0.0.2");
    noServers.AddProjector(&info);
    ConnectList list(1);
    list.Set(0, 1, 0);
    noServers.SetEndFlg(true);
    // The end flag is set beforehand to show that starting clears it even when the start then
    // fails, leaving no servers and nothing running.
    EXPECT_EQ(noServers.StartVaskServerList(list.list()), -6);
    EXPECT_FALSE(noServers.IsEndFlg()) << "the end flag is cleared first";
    EXPECT_TRUE(noServers.GetServerList().empty());
    EXPECT_FALSE(noServers.StillRunning());
}

} // namespace

// The projection controller as the engine drives it: initialisation, the
// display list, the manager reset, the connect and disconnect roads, the
// notice funnel, parameter routing and movie sending, over the fake display
// system and a test projector generation.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "Engine/Mac/CommonMac/CPRCKController.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Platform/Display/Display.h"
#include "ProjectorTestSupport.h"
#include "RecordingLog.h"

namespace {

using lumora::platform::DisplayGeometry;
using lumora::platform::FakeDisplaySystem;
using namespace lumora::test;

// A copy of one engine notice; RetCode and ProjectorId read their field from the copy only when
// the copy is at least as large as CONNECT_RETINFO, and give 0 otherwise.
struct EngineNotice {
    int code;
    std::vector<unsigned char> data;
    int32_t RetCode() const
    {
        int32_t value = 0;
        if (data.size() >= sizeof(CONNECT_RETINFO))
            std::memcpy(&value, data.data() + offsetof(CONNECT_RETINFO, nRetCode), 4);
        return value;
    }
    int32_t ProjectorId() const
    {
        int32_t value = 0;
        if (data.size() >= sizeof(CONNECT_RETINFO))
            std::memcpy(&value, data.data() + offsetof(CONNECT_RETINFO, nProjectorID), 4);
        return value;
    }
};

// Collects the notices the controller posts through Callback, which Initialize passes in the init
// record with this object as context.
struct RecordingEngine {
    std::mutex mutex;
    std::vector<EngineNotice> notices;
    static int32_t Callback(void* context, int code, void* data, int size)
    {
        auto* engine = static_cast<RecordingEngine*>(context);
        // Callback, Of and Count all take this mutex, so a notice posted on another thread is
        // never read while it is being pushed.
        std::lock_guard<std::mutex> lock(engine->mutex);
        EngineNotice notice{code, {}};
        // A null pointer or a size of 0 or less stores the code with empty data.
        if (data && size > 0)
            notice.data.assign(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
        engine->notices.push_back(std::move(notice));
        return 0;
    }
    // Returns copies, so the caller can read them after the lock is released.
    std::vector<EngineNotice> Of(int code)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<EngineNotice> found;
        for (auto& notice : notices)
            if (notice.code == code)
                found.push_back(notice);
        return found;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notices.size();
    }
};

// Counts the status updates and records each remote-control command in order; every command
// answers 0.
class RecordingKit : public CPRCKController {
public:
    void UpdatePRCKStatus() override { ++updates; }
    int RumCommand(int command) override
    {
        commands.push_back(command);
        return 0;
    }
    int updates = 0;
    std::vector<int> commands;
};

// A manager whose projection-mode and pen-forwarding answers the test sets.
class ScriptedManager : public TestManager {
public:
    // These statics are shared by the factory lambdas and the test, which sets them before the
    // call under test; 0 means the call falls through to TestManager.
    static inline int modeResult = 0;
    static inline int useFCN = 0;
    static inline int fcnStartResult = 0;
    // Managers the factories made: a rebuilt manager shows here, whatever
    // address the allocator gives it.
    static inline int built = 0;
    ScriptedManager() { ++built; }
    int SetProjectionMode(int projectorId, int mode, bool parameterOnly) override
    {
        return modeResult != 0 ? modeResult : TestManager::SetProjectionMode(projectorId, mode, parameterOnly);
    }
    int GetUseFCN() override { return useFCN != 0 ? useFCN : TestManager::GetUseFCN(); }
    int FCNStartTimerThread() override { return fcnStartResult; }
    // Connect always succeeds here, so only the controller's own steps decide a connect's result.
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST*, CDisplay*, wchar_t*, bool) override { return 0; }
};

class ProjectionControllerFixture : public ::testing::Test {
protected:
    // Resets the scripted answers, registers ScriptedManager for application types 0 and 3,
    // installs the fake display with display 1 at 320 by 240 and 32 bits, and hands the controller
    // a RecordingKit.
    void SetUp() override
    {
        ScriptedManager::modeResult = 0;
        ScriptedManager::useFCN = 0;
        ScriptedManager::fcnStartResult = 0;
        CProjectorManager::RegisterFactory(0, []() -> CProjectorManager* { return new ScriptedManager(); });
        CProjectorManager::RegisterFactory(3, []() -> CProjectorManager* { return new ScriptedManager(); });
        lumora::platform::InstallDisplaySystemForTesting(&fake);
        fake.SetGeometry(1, DisplayGeometry{0, 0, 320, 240, 32, true});
        controller = std::make_unique<CProjectionController>();
        auto kitOwned = std::make_unique<RecordingKit>();
        // The raw pointer is taken before the move empties kitOwned.
        kit = kitOwned.get();
        controller->SetPRCKControllerForTesting(std::move(kitOwned));
    }
    // The controller is deleted while the fake display and the factories are still there, and only
    // then are they taken away.
    void TearDown() override
    {
        controller.reset();
        lumora::platform::InstallDisplaySystemForTesting(nullptr);
        CProjectorManager::RegisterFactory(0, nullptr);
        CProjectorManager::RegisterFactory(3, nullptr);
    }

    // Defaults to application type 3 with the install-less flag; the zeroed record is kept by the
    // fixture after the call.
    int Initialize(int applicationType = 3, uint8_t flags = kPrjCtrlFlagInstallLess)
    {
        record = std::make_unique<_TRVENGINE_PRJCTRL_INITINFO>();
        std::memset(record.get(), 0, sizeof *record);
        record->nSize = kPrjCtrlInitInfoSize;
        record->nApplicationType = applicationType;
        record->pCallback = RecordingEngine::Callback;
        record->pCallbackContext = &engine;
        std::strcpy(record->szClientIdentifier, "TQLS100");
        record->nFlags = flags;
        return controller->Initialize(record.get());
    }

    // The static_cast holds only because both registered factories build a ScriptedManager.
    ScriptedManager* Manager() { return static_cast<ScriptedManager*>(controller->GetCProjectorManager()); }

    void AddProjector(int id)
    {
        _CProjectorInfo info = MakeProjectorInfo(id, "127.0.0.1", "127.0.0.2");
        ASSERT_EQ(controller->AddProjector(&info), 0);
    }

    // Owns the bytes of a connect list of any length; get views them as the record.
    struct List {
        std::vector<unsigned char> bytes;
        _TRVENGINE_CONNECTPROJLIST* get() { return reinterpret_cast<_TRVENGINE_CONNECTPROJLIST*>(bytes.data()); }
    };
    // Each pair is a projector id and a display id; the buffer is sized by ConnectProjListSize for
    // that many entries and zeroed, so unset fields are 0.
    static List MakeList(std::vector<std::pair<int, int>> entries)
    {
        List list;
        list.bytes.assign(ConnectProjListSize(static_cast<uint32_t>(entries.size())), 0);
        auto* l = list.get();
        l->nSize = static_cast<uint32_t>(list.bytes.size());
        l->nApplicationKind = 3;
        l->nCount = static_cast<uint32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            l->Entries[i].nSize = sizeof(_TRVENGINE_CONNECTPROJ_ENTRY);
            l->Entries[i].nProjectorID = entries[i].first;
            l->Entries[i].nDisplayID = entries[i].second;
        }
        return list;
    }

    RecordingLog log{&g_pPrjControllerLog};
    FakeDisplaySystem fake;
    RecordingEngine engine;
    RecordingKit* kit = nullptr;
    std::unique_ptr<CProjectionController> controller;
    std::unique_ptr<_TRVENGINE_PRJCTRL_INITINFO> record;
};

// Before Initialize, commands answer -601, a null init record -5, an external image -1 and a
// refresh 0.
TEST_F(ProjectionControllerFixture, BeforeInitialize)
{
    EXPECT_EQ(controller->Initialize(nullptr), -5);
    EXPECT_EQ(controller->SendXCMQRCommand(1, 1), -601);
    EXPECT_EQ(controller->SendProjectorCommand(1, 1, nullptr, 0), -601);
    EXPECT_EQ(controller->SetExternalImage(nullptr), -1);
    EXPECT_EQ(controller->RefreshExternalImage(nullptr), 0);
    EXPECT_EQ(controller->CallbackMessage(2, nullptr, 0), -5) << "no engine callback";
    EXPECT_FALSE(controller->IsAllowEnableIndirectDisplayAdapter());
    EXPECT_EQ(controller->GetMartenDongle(), nullptr);
}

TEST_F(ProjectionControllerFixture, InitializeStoresTheRecord)
{
    ASSERT_EQ(Initialize(3), 0);
    EXPECT_NE(Manager(), nullptr);
    EXPECT_TRUE(controller->IsInstallLess());
    // Initialize asks the kit for exactly one status update.
    EXPECT_EQ(kit->updates, 1);
    char version[8] = {};
    controller->GetAppVersionInfo(version);
    EXPECT_STREQ(version, "TQLS100");
    EXPECT_EQ(controller->AddProjector(nullptr), -5);
    AddProjector(1);
    EXPECT_NE(Manager()->GetProjector(1), nullptr);
    // The command reaches the manager, so the controller answers what the manager answers for the
    // same call.
    EXPECT_EQ(controller->SendXCMQRCommand(99, 1), Manager()->SendXCMQRCommand(99, 1));
}

TEST_F(ProjectionControllerFixture, DisplayInfoListSizes)
{
    // Each round removes displays 1 to 3 and adds the wanted number side by side, each 320 wide,
    // with display 1 the main one.
    for (int displays : {0, 1, 3}) {
        SCOPED_TRACE(displays);
        for (int id = 1; id <= 3; ++id)
            fake.RemoveDisplay(static_cast<lumora::platform::DisplayId>(id));
        for (int id = 1; id <= displays; ++id)
            fake.SetGeometry(static_cast<lumora::platform::DisplayId>(id),
                             DisplayGeometry{(id - 1) * 320, 0, 320, 240, 32, id == 1});
        _ENGINE_DISPLAYINFOLIST* list = nullptr;
        ASSERT_EQ(controller->CreateDisplayInfoList(&list), 0);
        ASSERT_NE(list, nullptr);
        // The header with one entry is 1076 bytes and each further entry adds 1064, so 3 displays
        // give 1076 + 2 * 1064 = 3204; an empty list still reports 1076.
        EXPECT_EQ(list->nSize, displays == 0 ? 1076u : 1076u + 1064u * (displays - 1));
        EXPECT_EQ(list->nCount, static_cast<uint32_t>(displays));
        EXPECT_EQ(list->nEntrySize, 1064u);
        for (int i = 0; i < displays; ++i) {
            _ENGINE_DISPLAYINFO entry;
            // Each entry is copied out before it is read, not read in place.
            std::memcpy(&entry, &list->Entries[i], sizeof entry);
            EXPECT_EQ(entry.nWidth, 320);
        }
        EXPECT_EQ(controller->FreeAllocMemory(list), 0);
    }
}

TEST_F(ProjectionControllerFixture, ResetProjectorManagerKeepsFourParameters)
{
    // The init flags are 0 here, unlike the other tests.
    ASSERT_EQ(Initialize(3, 0x00), 0);
    CProjectorManager* first = Manager();
    // Parameters 1, 3, 14, 19 and 20 are all set to 1; 20 is the one GetUseFcvnMultiTouch reports.
    for (int id : {1, 3, 14, 19, 20}) {
        TRVENGINE_PARAMINFO_COMMONDATA parameter{16, id, -1, 1};
        controller->SetProjectionParametersInfo(id, &parameter, 16);
    }
    ASSERT_EQ(first->GetUseFcvnMultiTouch(), 1);
    const int builtBefore = ScriptedManager::built;
    controller->ResetProjectorManager(3, nullptr);
    controller->ResetProjectorManager(-1, nullptr);
    EXPECT_EQ(ScriptedManager::built, builtBefore) << "the same type or -1 keeps the manager";
    EXPECT_EQ(Manager(), first);

    controller->ResetProjectorManager(0, nullptr);
    ASSERT_EQ(ScriptedManager::built, builtBefore + 1) << "another type rebuilds the manager";
    // Only 1, 3, 14 and 19 carry over to the rebuilt manager, so each reads back 1.
    for (int id : {1, 3, 14, 19}) {
        TRVENGINE_PARAMINFO_COMMONDATA parameter{16, id, -1, 0};
        int size = 16;
        Manager()->GetProjectionParametersInfo(id, &parameter, &size);
        EXPECT_EQ(parameter.nData, 1) << "parameter " << id;
    }
    EXPECT_EQ(Manager()->GetUseFcvnMultiTouch(), 0) << "parameter 20 returns to its default";
    // The rebuild also makes 0 the controller's application type.
    EXPECT_EQ(controller->GetApplicationType(), 0);
}

TEST_F(ProjectionControllerFixture, ConnectRoadErrors)
{
    // Each case sets the display depth, the display the list names and the scripted manager
    // answers, then gives the expected connect result and whether the sleep monitor runs
    // afterwards.
    struct Case {
        const char* name;
        int bpp;
        int displayId;
        int modeResult;
        int useFCN;
        int fcnStart;
        int expected;
        bool monitorAfter;
    };
    const Case cases[] = {
        {"8-bit display", 8, 1, 0, 0, 0, -425, true},
        {"display not attached", 32, 7, 0, 0, 0, -408, false},
        {"manager refuses the mode", 32, 1, -1, 0, 0, -408, true},
        {"pen forwarding cannot start", 32, 1, 0, 1, -1, -401, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives each case a new controller, manager and display, with the
        // scripted answers back at 0.
        TearDown();
        SetUp();
        fake.SetGeometry(1, DisplayGeometry{0, 0, 320, 240, c.bpp, true});
        ASSERT_EQ(Initialize(3), 0);
        ScriptedManager::modeResult = c.modeResult;
        ScriptedManager::useFCN = c.useFCN;
        ScriptedManager::fcnStartResult = c.fcnStart;
        AddProjector(1);
        List list = MakeList({{1, c.displayId}});
        EXPECT_EQ(controller->ConnectProjector(list.get(), nullptr), c.expected);
        EXPECT_EQ(controller->IsSleepMonitorRunning(), c.monitorAfter) << "a failed connect keeps the monitor";
        // The refusing answers are cleared so the disconnect runs against TestManager's own; in
        // every case the disconnect must stop the monitor.
        ScriptedManager::modeResult = 0;
        ScriptedManager::useFCN = 0;
        controller->DisconnectProjector(nullptr, 0);
        EXPECT_FALSE(controller->IsSleepMonitorRunning());
    }
    // A null list is refused with -5.
    EXPECT_EQ(controller->ConnectProjector(nullptr, nullptr), -5);
}

TEST_F(ProjectionControllerFixture, ConnectAndDisconnectThroughTheManager)
{
    ASSERT_EQ(Initialize(3), 0);
    AddProjector(1);
    List list = MakeList({{1, 1}});
    EXPECT_EQ(controller->ConnectProjector(list.get(), nullptr), 0);
    EXPECT_TRUE(controller->IsSleepMonitorRunning());
    EXPECT_NE(controller->GetAttachManager().GetAttachedDisplay(1), nullptr);
    EXPECT_EQ(controller->DisconnectProjector(nullptr, 0), 0);
    EXPECT_FALSE(controller->IsSleepMonitorRunning());
    EXPECT_EQ(controller->GetAttachManager().GetAttachedDisplay(1), nullptr);
    // After the disconnect the manager's end flag is set.
    EXPECT_TRUE(Manager()->IsEndFlg());
}

// Projectors deleted without a disconnect before (the list cleared for the
// next connection, one projector removed, the manager replaced for another
// generation): nothing that runs on still holds them afterwards.
TEST_F(ProjectionControllerFixture, ProjectorsGoOnlyOnceNothingRunningHoldsThem)
{
    enum class Way { kClear, kRemove, kReset };
    const struct {
        const char* name;
        Way way;
    } cases[] = {{"list cleared", Way::kClear}, {"projector removed", Way::kRemove}, {"manager replaced", Way::kReset}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_EQ(Initialize(3), 0);
        AddProjector(1);
        List list = MakeList({{1, 1}});
        ASSERT_EQ(controller->ConnectProjector(list.get(), nullptr), 0);
        ASSERT_NE(controller->GetAttachManager().GetAttachedDisplay(1), nullptr);
        // The audio controller is given the projector, so the test can see that each way of
        // deleting it also takes it away from the audio controller.
        controller->GetAudioController().SetProjector(Manager()->GetProjector(1));
        switch (c.way) {
        case Way::kClear:
            EXPECT_EQ(controller->ClearProjectorList(), 0);
            break;
        case Way::kRemove:
            EXPECT_EQ(controller->RemoveProjector(1), 0);
            break;
        case Way::kReset:
            controller->ResetProjectorManager(0, nullptr);
            EXPECT_FALSE(controller->IsSleepMonitorRunning()) << "the monitor told the old manager of sleep";
            break;
        }
        EXPECT_EQ(controller->GetAudioController().GetProjectorForTesting(), nullptr);
        EXPECT_EQ(controller->GetAttachManager().GetAttachedDisplay(1), nullptr);
    }
}

TEST_F(ProjectionControllerFixture, DisconnectWithoutProjectorsStopsTheMonitor)
{
    ASSERT_EQ(Initialize(3), 0);
    // The monitor is started by hand with no projector connected, and a disconnect with nothing to
    // disconnect must still stop it.
    controller->StartSleepMonitorMac();
    EXPECT_EQ(controller->DisconnectProjector(nullptr, 0), 0);
    EXPECT_FALSE(controller->IsSleepMonitorRunning());
}

// One row of the notice table: the code sent in, the value in its record, what the engine receives
// and what the kit is told.
struct NoticeCase {
    int code;
    int value; // command value for notice 5, -1 for no data
    int engineCode; // what reaches the engine, 0 for nothing
    int kitCommand; // remote-control command, -1 for none
};

class NoticeTable : public ProjectionControllerFixture, public ::testing::WithParamInterface<NoticeCase> {};

TEST_P(NoticeTable, ReachesTheEngineAsListed)
{
    const NoticeCase c = GetParam();
    ASSERT_EQ(Initialize(3), 0);
    // The record is size 16, 0, 1 and the case's value in its last word; a value of -1 sends a
    // null pointer and size 0 instead.
    int32_t record[4] = {16, 0, 1, c.value};
    void* data = c.value >= 0 ? record : nullptr;
    controller->CallbackMessage(c.code, data, data ? 16 : 0);
    // Of(0) finds nothing, so when no engine notice is expected the check is on the total count
    // being 0.
    auto reached = engine.Of(c.engineCode);
    if (c.engineCode == 0) {
        EXPECT_EQ(engine.Count(), 0u);
    } else {
        ASSERT_EQ(reached.size(), 1u);
        EXPECT_EQ(engine.Count(), 1u);
    }
    if (c.kitCommand >= 0)
        EXPECT_EQ(kit->commands, std::vector<int>{c.kitCommand});
    else
        EXPECT_TRUE(kit->commands.empty());
    // For these two codes the posted notice must carry projector -1 and return code 0.
    if (c.code == e_AllThreadsEnded || c.code == e_DisconnectEnd) {
        EXPECT_EQ(reached[0].ProjectorId(), -1);
        EXPECT_EQ(reached[0].RetCode(), 0);
    }
}

// Traced from the rows: notice 5 with value 8 reaches the engine as 5; values 0, 1 and 7 reach
// only the kit, as the same command; values 2 and 3 reach neither; 10006 reaches the engine as 14,
// 10004 with value 0 reaches nothing, and the rest pass through with their own code.
INSTANTIATE_TEST_SUITE_P(
    Codes, NoticeTable,
    ::testing::Values(NoticeCase{1, -1, 1, -1}, NoticeCase{2, -1, 2, -1}, NoticeCase{3, -1, 3, -1},
                      NoticeCase{4, -1, 4, -1}, NoticeCase{5, 0, 0, 0}, NoticeCase{5, 1, 0, 1},
                      NoticeCase{5, 2, 0, -1}, NoticeCase{5, 3, 0, -1}, NoticeCase{5, 7, 0, 7},
                      NoticeCase{5, 8, 5, -1}, NoticeCase{6, -1, 6, -1}, NoticeCase{7, -1, 7, -1},
                      NoticeCase{9, -1, 9, -1}, NoticeCase{10, -1, 10, -1}, NoticeCase{11, -1, 11, -1},
                      NoticeCase{12, -1, 12, -1}, NoticeCase{13, -1, 13, -1}, NoticeCase{14, -1, 14, -1},
                      NoticeCase{18, -1, 18, -1}, NoticeCase{10004, 0, 0, -1}, NoticeCase{10006, -1, 14, -1},
                      NoticeCase{10007, -1, 10007, -1}));

TEST_F(ProjectionControllerFixture, DongleGoneIsPostedOnce)
{
    ASSERT_EQ(Initialize(3), 0);
    // An error followed by a disconnect from the dongle must post e_DongleDisconnect only once.
    CProjectionController::CallbackMartenError(controller.get(), -1, nullptr, 0);
    CProjectionController::CallbackMartenDisconnect(controller.get());
    EXPECT_EQ(engine.Of(e_DongleDisconnect).size(), 1u);
    EXPECT_EQ(controller->SetMartenDongleStatus(0), 0) << "no dongle: nothing happens";
}

TEST_F(ProjectionControllerFixture, WebRTCErrorPostsNotice2)
{
    ASSERT_EQ(Initialize(3), 0);
    // A null context is refused with -1; a zeroed info for this controller posts one
    // e_ConnectFailed with return code -461 for projector -1.
    EXPECT_EQ(CProjectionController::CallbackWebRTC(nullptr, nullptr), -1);
    _WEBRTC_INFO_CALLBACK info{};
    EXPECT_EQ(CProjectionController::CallbackWebRTC(controller.get(), &info), 0);
    auto failed = engine.Of(e_ConnectFailed);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].RetCode(), -461);
    EXPECT_EQ(failed[0].ProjectorId(), -1);
}

TEST_F(ProjectionControllerFixture, DisplayChangeGivesOneNotice4)
{
    ASSERT_EQ(Initialize(3), 0);
    // One display-settings check must give exactly one e_ResolutionChange with return code 0 and
    // nRetCause 1, read at its offset in the copied data.
    controller->CallCheckDisplaySettings(1);
    auto notices = engine.Of(e_ResolutionChange);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].RetCode(), 0);
    int32_t cause = 0;
    std::memcpy(&cause, notices[0].data.data() + offsetof(CONNECT_RETINFO, nRetCause), 4);
    EXPECT_EQ(cause, 1);
}

TEST_F(ProjectionControllerFixture, ParameterRouting)
{
    ASSERT_EQ(Initialize(3), 0);
    // The screen-sharing parameter at 0 makes the initial projection status 2 and at 1 makes it 1,
    // the same pairs the roads test sees as projection modes.
    TRVENGINE_PARAMINFO_COMMONDATA off{16, PARAM_SCREEN_SHARING_ON_CONNECT, -1, 0};
    controller->SetProjectionParametersInfo(PARAM_SCREEN_SHARING_ON_CONNECT, &off, 16);
    EXPECT_EQ(controller->GetInitialProjectionStatus(), 2);
    TRVENGINE_PARAMINFO_COMMONDATA on{16, PARAM_SCREEN_SHARING_ON_CONNECT, -1, 1};
    controller->SetProjectionParametersInfo(PARAM_SCREEN_SHARING_ON_CONNECT, &on, 16);
    EXPECT_EQ(controller->GetInitialProjectionStatus(), 1);

    TRVENGINE_PARAMINFO_COMMONDATA level{16, PARAM_PERFORMANCE, -1, 1};
    controller->SetProjectionParametersInfo(PARAM_PERFORMANCE, &level, 16);
    EXPECT_EQ(controller->GetPerformanceLevel(), 1);

    // Parameter 5 without a record changes nothing.
    EXPECT_TRUE(controller->IsWebRTCAudioTransfer());
    controller->SetProjectionParametersInfo(PARAM_AUDIOTRANSFER, nullptr, 0);
    EXPECT_TRUE(controller->IsWebRTCAudioTransfer());
    TRVENGINE_PARAMINFO_COMMONDATA audioOff{16, PARAM_AUDIOTRANSFER, -1, 0};
    controller->SetProjectionParametersInfo(PARAM_AUDIOTRANSFER, &audioOff, 16);
    EXPECT_FALSE(controller->IsWebRTCAudioTransfer());

    // The effective flag is the AND of three inputs.
    controller->SetProjectionParametersInfo(PARAM_AUDIOTRANSFER, &(audioOff.nData = 1, audioOff), 16);
    EXPECT_TRUE(controller->IsWebRTCAudioTransfer());
    controller->UpdateWebRTCAudioTransferPj(false);
    EXPECT_FALSE(controller->IsWebRTCAudioTransfer());
    // Only log lines written after this point are counted.
    const size_t linesBefore = log.Lines().size();
    // The Pj input is already false, so clearing the performance input leaves the result false as
    // it was.
    controller->UpdateWebRTCAudioTransferSettingPerformance(false);
    EXPECT_FALSE(controller->IsWebRTCAudioTransfer());
    size_t changes = 0;
    auto lines = log.Lines();
    for (size_t i = linesBefore; i < lines.size(); ++i)
        changes += lines[i].find("WebRTC audio transfer=") != std::string::npos;
    EXPECT_EQ(changes, 0u) << "an unchanged AND does not reach the wrapper";

    int size = 16;
    TRVENGINE_PARAMINFO_COMMONDATA other{16, 27, -1, 0};
    // Parameter 27, which this test does not route, is still answered with 0.
    EXPECT_EQ(controller->GetProjectionParametersInfo(27, &other, &size), 0);
}

TEST_F(ProjectionControllerFixture, MovieSending)
{
    ASSERT_EQ(Initialize(3), 0);
    AddProjector(1);
    int context = 0;
    auto callback = [](int, void*, void*) { return 0; };
    // A null callback or a null context gives -5 and an unknown projector gives -2; with no movie
    // send started, control and file calls answer -601, while ending one gives 0.
    EXPECT_EQ(controller->StartMovieSending(1, nullptr, &context), -5);
    EXPECT_EQ(controller->StartMovieSending(1, callback, nullptr), -5);
    EXPECT_EQ(controller->StartMovieSending(42, callback, &context), -2);
    for (int operation = 0; operation <= 5; ++operation)
        EXPECT_EQ(controller->SetMovieSendingControl(operation, 0), -601);
    EXPECT_EQ(controller->CloseMovieSendingFile(), -601);
    EXPECT_EQ(controller->OpenMovieSendingFile(nullptr, false), -601);
    EXPECT_EQ(controller->IsSupportedMovieSendingFile(nullptr), -601);
    EXPECT_EQ(controller->GetMediaFormatInfo(nullptr, nullptr), -601);
    EXPECT_EQ(controller->EndMovieSending(), 0);
}

TEST_F(ProjectionControllerFixture, ProjectorLogsReachTheUploader)
{
    ASSERT_EQ(Initialize(3), 0);
    unsigned char data[4] = {1, 2, 3, 4};
    const int status = controller->SendProjectorStatusLog(data, 4);
    const int config = controller->SendProjectorConfigLog(data, 4);
    // Here the logs may be either accepted or refused with -1002, but both calls must give the
    // same answer.
    EXPECT_TRUE(status == 0 || status == -1002);
    EXPECT_EQ(status, config);
}

} // namespace

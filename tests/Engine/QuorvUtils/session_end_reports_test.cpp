// How the end of a session reaches the application's window: the engine's
// real manager, session clients and projection controller of each projector
// generation tell the facade, whose connect listeners record what the window
// hears. Whichever way a session ends, the window hears exactly one report:
// a connected projector that is lost is a disconnect for a network error,
// never a failed connect; the user's own disconnect is a plain disconnect.
//
// The facade's engine is the recording double: a disconnect the facade asks
// for from inside an event is only recorded, as the engine hands such a call
// over to its own thread; the test then plays that thread's steps, and the
// last connect-sequence server's end, in the order the case names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Engine/QuorvUtils/QuorvUtils.h"
#include "Engine/QuorvUtils/QuorvUtilsTestHooks.h"
#include "Engine/common/CVaskProjectionClient.h"
#include "ListenerRecorder.h"
#include "RecordingEngine.h"
#include "tests/Engine/common/ClientStatusPath.h"
#include "tests/Engine/common/ProjectorTRV10TestSupport.h"
#include "tests/Engine/common/ProjectorTRVTestSupport.h"

using namespace quorv_test;

namespace {

using Strings = std::vector<std::string>;

constexpr int kCancelled = 1; // ENGINE_ERROR_CANCEL, the mirrors' notice of a cancelled connect
constexpr int kSendResultReset = 1;

enum class Path {
    Silent,                 // the keep-alive heard nothing
    Reset,                  // the projector reset the picture channel
    Cut,                    // the control connection's receive failed
    LostWhileOthersConnect, // the first projector is lost while the second still connects
    UsersDisconnect,        // the user disconnects; a send fails on the way
    ServersEnd,             // the last server ends on a failed socket of its own
};

struct EndCase {
    const char* name;
    Path path;
    Strings heard; // the window's reports
};

const EndCase kEndCases[] = {
    {"ProjectorSilent", Path::Silent, {"disconnected 1"}},
    {"ProjectorReset", Path::Reset, {"disconnected 1"}},
    {"ConnectionCut", Path::Cut, {"disconnected 1"}},
    {"LostWhileOthersConnect", Path::LostWhileOthersConnect, {"disconnected 1"}},
    {"UsersDisconnectWithFailingSend", Path::UsersDisconnect, {"disconnected 0"}},
    {"ServersEnd", Path::ServersEnd, {"disconnected 1"}},
};

std::string CaseName(const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; }
void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

// The facade as the application uses it, over the recording engine, with
// every notice the engine hands to it written down as well.
class Window {
public:
    Window()
    {
        ResetQuorvUtilsStatusForTesting();
        Recorder().Clear();
        engine.nics = {{7, false}, {9, true}};
        SetAllListeners();
        EXPECT_EQ(QuorvUtils_Initialize(L"/home/u/.config/lumora", L"mutex", L"de_DE"), 0);
        _PjInfo pj{};
        pj.id = 1;
        _ConnectInfo info{};
        std::wcscpy(info.userName, L"alice");
        EXPECT_EQ(QuorvUtils_StartConnect(&pj, &info), 0);
        engine.ClearCalls();
    }
    ~Window()
    {
        QuorvUtils_ClearSearchEventListener();
        QuorvUtils_ClearConnectEventListener();
        QuorvUtils_Uninitialize();
        ResetQuorvUtilsStatusForTesting();
    }

    // The projection controller's engine callback: runs `beforeCancelNotice`
    // once, on the first cancel notice, before the facade gets it.
    static int32_t Hear(void* context, int code, void* data, int size)
    {
        auto* self = static_cast<Window*>(context);
        CONNECT_RETINFO record{};
        if (data && size >= static_cast<int>(sizeof record))
            std::memcpy(&record, data, sizeof record);
        {
            std::lock_guard<std::mutex> lock(self->m_mutex);
            self->m_notices.push_back({code, record.nRetCode});
        }
        if (code == e_ConnectFailed && record.nRetCode == kCancelled && self->beforeCancelNotice) {
            auto hook = std::move(self->beforeCancelNotice);
            self->beforeCancelNotice = nullptr;
            hook();
        }
        return self->engine.FireStatus(code, data, size);
    }

    bool AskedEngineToDisconnect() const { return !engine.CallsNamed("DisConnectProjector").empty(); }
    // The failure notices the application was handed.
    int FailuresHeard()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        int count = 0;
        for (const auto& notice : m_notices)
            count += notice.first == e_ConnectFailed ? 1 : 0;
        return count;
    }
    void ForgetNotices()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_notices.clear();
    }

    RecordingEngine engine;
    std::function<void()> beforeCancelNotice;

private:
    std::mutex m_mutex;
    std::vector<std::pair<int, int>> m_notices; // code, nRetCode
};

CONNECT_RETINFO LossRecord(Path path, int projectorId)
{
    switch (path) {
    case Path::Reset:
        return MakeConnectRetInfo(e_ConnectFailed, projectorId, kRetCodeConnectionLost, CProjector::kPlacePictureChannel,
                                  kSendResultReset);
    case Path::Cut:
        return MakeConnectRetInfo(e_ConnectFailed, projectorId, kRetCodeConnectionLost, kRetCategorySession,
                                  kRetCauseReceiveFailed);
    default:
        return MakeConnectRetInfo(e_ConnectFailed, projectorId, kRetCodeConnectionLost, kRetCategorySession,
                                  kRetCauseKeepAlive);
    }
}

// One case against a generation's bench. `Bench` gives: Connect(projectors,
// othersStillConnecting), Client(id) and Manager().
template <class Bench>
void RunCase(Bench& bench, Window& window, const EndCase& c)
{
    const bool twoProjectors = c.path == Path::LostWhileOthersConnect;
    bench.Connect(twoProjectors ? 2 : 1, twoProjectors);
    // The older generation tells a lone projector's success twice (its own,
    // then the group's); the window hears both.
    ASSERT_TRUE(Recorder().Events() == Strings{"connected"} || Recorder().Events() == (Strings{"connected", "connected"}))
        << "the session is not up";
    Recorder().Clear();
    window.ForgetNotices();
    auto& manager = bench.Manager();
    CVaskProjectionClient* client = bench.Client(1);
    ASSERT_NE(client, nullptr);

    // The engine's disconnect as its serial thread runs it
    // (CProjectionController::DisconnectProjector for the whole session);
    // `onTheWay` runs where the aborted sends fail.
    bool disconnectPlayed = false;
    auto engineDisconnects = [&](const std::function<void()>& onTheWay) {
        disconnectPlayed = true;
        manager.NoteUserDisconnect();
        if (onTheWay)
            onTheWay();
        manager.SetEndFlg(true);
        for (int id = 1; id <= (twoProjectors ? 2 : 1); ++id)
            manager.DisconnectProjector(id, false);
    };
    // The last connect-sequence server ends on its own thread.
    auto lastServerEnds = [&](int code, int category, int cause) {
        std::thread([&] { manager.ConnectEnd(nullptr, code, category, cause); }).join();
    };

    switch (c.path) {
    case Path::Silent:
    case Path::Reset:
    case Path::Cut:
    case Path::LostWhileOthersConnect: {
        CONNECT_RETINFO lost = LossRecord(c.path, 1);
        // A server that sees the cancel ends the session at once.
        window.beforeCancelNotice = [&] { lastServerEnds(0, 0, 0); };
        client->CallbackMessage(e_ConnectFailed, &lost, static_cast<int>(kConnectRetInfoSize));
        break;
    }
    case Path::UsersDisconnect:
        ASSERT_EQ(QuorvUtils_StartDisconnect(), 0);
        engineDisconnects([&] {
            // A picture send the disconnect aborted fails, as the sending
            // thread reports it to its session client.
            CONNECT_RETINFO failed{};
            CProjector::FillSendErrorNotice(&failed, 1, CProjector::kPlacePictureChannel, -1);
            client->CallbackMessage(CProjector::kNoticeError, &failed, static_cast<int>(sizeof failed));
        });
        EXPECT_EQ(window.FailuresHeard(), 0) << "a send the user's disconnect broke was told as a failure";
        break;
    case Path::ServersEnd:
        lastServerEnds(kRetCodeConnectionLost, kRetCategorySession, kRetCauseReceiveFailed);
        break;
    }

    // The rest of the session's end: the disconnect the facade asked for, the
    // last server (its own result now ordinary), every thread ended.
    if (window.AskedEngineToDisconnect() && !disconnectPlayed)
        engineDisconnects(nullptr);
    lastServerEnds(0, 0, 0);
    manager.CallbackMessage(e_AllThreadsEnded, nullptr, 0);

    EXPECT_EQ(Recorder().Events(), c.heard);
    EXPECT_FALSE(manager.StillRunning());
}

// ------------------------------------------------------------ older generation

class OlderGenerationEnd : public trv_test::TRVBench, public ::testing::WithParamInterface<EndCase> {
protected:
    void SetUp() override
    {
        TRVBench::SetUp();
        controller.SetEngineCallback(&Window::Hear, &window);
    }
    void TearDown() override
    {
        controller.SetEngineCallback(&trv10_test::NoticeRecorder::Callback, &notices);
        TRVBench::TearDown();
    }

public:
    // Projector 1's session is up and told; with othersStillConnecting the
    // group still connects (projector 2 has not reported).
    void Connect(int projectors, bool othersStillConnecting)
    {
        for (int id = 1; id <= projectors; ++id)
            AddProjector(id, id + 1);
        manager->SetConnectMaxForTesting(projectors);
        manager->SetRunningServersForTesting(1);
        // Reconnecting is for a session that is up; while the others still
        // connect a projector that could reconnect is lost all the same.
        Projector(1)->GetCapability()->setSupportRetryConnection(othersStillConnecting);
        lumora::test::PlaceConnectStatus(*Client(1), VaskClientStatus::Sending);
        manager->ReportSessionStatus(ManagerStatus::Session);
        if (othersStillConnecting)
            manager->ReportSessionStatus(ManagerStatus::JoinNetwork);
        Post(e_ConnectSuccess, 1, 0);
    }
    CVaskProjectionClient* Client(int id) { return Projector(id)->GetVaskProjectionClient(); }
    auto& Manager() { return *manager; }

    Window window;
};

TEST_P(OlderGenerationEnd, TheWindowHearsOneReport) { RunCase(*this, window, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Paths, OlderGenerationEnd, ::testing::ValuesIn(kEndCases), CaseName);

// ------------------------------------------------------------ multi-user generation

class MultiUserGenerationEnd : public trv10_test::ManagerBench, public ::testing::WithParamInterface<EndCase> {
protected:
    void SetUp() override
    {
        ManagerBench::SetUp();
        controller.SetEngineCallback(&Window::Hear, &window);
    }
    void TearDown() override
    {
        controller.SetEngineCallback(&trv10_test::NoticeRecorder::Callback, &notices);
        ManagerBench::TearDown();
    }

public:
    // The master (projector 1) is up and told; with othersStillConnecting
    // the other projectors still connect through it.
    void Connect(int projectors, bool othersStillConnecting)
    {
        for (int id = 1; id <= projectors; ++id)
            AddProjector({id, id + 1});
        Projector(1)->SetTRV10MasterPrj(true);
        Projector(1)->GetCapability()->setSupportRetryConnection(othersStillConnecting);
        manager->SetRunningServersForTesting(1);
        lumora::test::PlaceConnectStatus(*Client(1), VaskClientStatus::Sending);
        manager->SetConnectStatusForTesting(othersStillConnecting ? ManagerStatus::ConnectingRest
                                                                  : ManagerStatus::Session);
        CONNECT_RETINFO up = MakeConnectRetInfo(e_ConnectSuccess, 1, 0, 0, 0);
        manager->CallbackMessage(e_ConnectSuccess, &up, static_cast<int>(kConnectRetInfoSize));
    }
    CVaskProjectionClient* Client(int id) { return Projector(id)->GetVaskProjectionClient(); }
    auto& Manager() { return *manager; }

    Window window;
};

TEST_P(MultiUserGenerationEnd, TheWindowHearsOneReport) { RunCase(*this, window, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Paths, MultiUserGenerationEnd, ::testing::ValuesIn(kEndCases), CaseName);

} // namespace

// The translater and the injection layer over the recording input sink (no
// X needed): focus rules as one scenario table, the hover time-out on the
// manual clock, and the injection's button and pointer events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Engine/common/CLogManager.h"
#include "Engine/common/Forward_Coordinates_via_Network/CFCNTranslater.h"
#include "Engine/Mac/CommonMac/Forward_Coordinates_via_Network/FCNTranslaterMacObjC.h"
#include "Platform/Clock/Clock.h"
#include "support/OwnedClock.h"
#include "Platform/Input/Input.h"
#include "RecordingLog.h"
#include "support/WaitUntil.h"

using lumora::platform::InputEvent;
using lumora::platform::InputEventType;
using lumora::platform::RecordingInputSink;

using lumora::test::WaitUntil;

namespace {

using T = InputEventType;

// One injected event reduced to its type and pixel position, so whole sequences compare with ==.
struct Posted {
    InputEventType type;
    int x, y;
    bool operator==(const Posted&) const = default;
};

// Lets gtest print a Posted when a comparison fails, showing the type as its integer value.
std::ostream& operator<<(std::ostream& out, const Posted& p)
{
    return out << "{" << static_cast<int>(p.type) << " " << p.x << "," << p.y << "}";
}

// Keeps only the type and position of each recorded event, in order.
std::vector<Posted> Summary(const std::vector<InputEvent>& events)
{
    std::vector<Posted> out;
    for (const InputEvent& e : events)
        out.push_back({e.type, e.x, e.y});
    return out;
}

// Each wait below is bounded by this: a guard against a hang, not a tuned pause.
constexpr std::chrono::seconds kWaitLimit{10};

// Installs the recording sink (a 4096 × 4096 screen: pixel = position / 16).
class SinkFixture : public ::testing::Test {
protected:
    // The sink is installed for the fixture's lifetime and uninstalled in the destructor.
    SinkFixture()
    {
        m_sink.SetMainScreen({0, 0, 4096, 4096});
        lumora::platform::InstallInputSinkForTesting(&m_sink);
    }
    ~SinkFixture() override { lumora::platform::InstallInputSinkForTesting(nullptr); }

    RecordingInputSink m_sink;
    // m_fwLog records the second log, which the hover time-out writes to.
    lumora::test::RecordingLog m_log{&g_pPrjControllerLog};
    lumora::test::RecordingLog m_fwLog{&g_pFWLog};
};

// ---------------------------------------------------------------- focus scenarios

struct Step {
    int pen; // pen id; the projector is the scenario's own unless a second one is named
    int buttons;
    int x, y;
    // Added to the scenario's projector id for this step.
    int projectorOffset = 0;
};

// swapped is handed to the sink as the buttons-swapped setting before the steps run.
struct Scenario {
    const char* name;
    bool swapped;
    std::vector<Step> steps;
    std::vector<Posted> expected;
};

class TranslaterScenarios : public SinkFixture {};

TEST_F(TranslaterScenarios, FocusTable)
{
    // Positions divide by 16 to give pixels. In the first row, the lift at 480, 480 posts LeftUp
    // at 20, 20, the last pressed point. In the second row, pen 2 injects nothing until pen 1
    // lifts; then its packet at 1120 gives Moved, LeftDown and LeftDragged at 70, 70.
    const Scenario scenarios[] = {
        {"press, move, lift",
         false,
         {{1, 1, 160, 320}, {1, 1, 320, 320}, {1, 0, 480, 480}},
         {{T::Moved, 10, 20}, {T::LeftDown, 10, 20}, {T::LeftDragged, 10, 20}, {T::LeftDragged, 20, 20},
          {T::LeftUp, 20, 20}}},
        {"second pen pressed meanwhile takes the focus with a move and a left down",
         false,
         {{1, 1, 160, 160}, {2, 1, 800, 800}, {2, 1, 960, 960}, {1, 0, 160, 160}, {2, 1, 1120, 1120}},
         {{T::Moved, 10, 10}, {T::LeftDown, 10, 10}, {T::LeftDragged, 10, 10}, {T::LeftUp, 10, 10},
          {T::Moved, 70, 70}, {T::LeftDown, 70, 70}, {T::LeftDragged, 70, 70}}},
        {"a hovering pen while another is pressed injects nothing",
         false,
         {{1, 1, 160, 160}, {2, 0, 800, 800}, {2, 0, 960, 960}},
         {{T::Moved, 10, 10}, {T::LeftDown, 10, 10}, {T::LeftDragged, 10, 10}}},
        {"swapped buttons: the tip gives a right down",
         true,
         {{1, 1, 160, 160}, {1, 0, 320, 320}},
         {{T::Moved, 10, 10}, {T::RightDown, 10, 10}, {T::RightDragged, 10, 10}, {T::RightUp, 10, 10}}},
        {"swapped buttons: the barrel gives a left down",
         true,
         {{1, 2, 160, 160}},
         {{T::Moved, 10, 10}, {T::LeftDown, 10, 10}, {T::LeftDragged, 10, 10}}},
        {"first packet pressed, released at once",
         false,
         {{4, 1, 32, 32}, {4, 0, 32, 32}},
         {{T::Moved, 2, 2}, {T::LeftDown, 2, 2}, {T::LeftDragged, 2, 2}, {T::LeftUp, 2, 2}}},
        {"a new hovering pen takes the focus while nothing is pressed",
         false,
         {{1, 0, 160, 160}, {1, 0, 320, 160}},
         {{T::Moved, 10, 10}, {T::Moved, 20, 10}}},
    };
    int projector = 100;
    for (const Scenario& s : scenarios) {
        ++projector; // pen states are process-wide: every scenario has its own keys
        m_sink.Clear();
        m_sink.SetButtonsSwapped(s.swapped);
        CFCNTranslater translater;
        translater.StartTimerThread();
        for (const Step& step : s.steps) {
            tag_PEN_INFO info;
            info.nProjectorID = projector + step.projectorOffset;
            // The key is projector << 16 plus the pen id, the layout the client produces.
            info.llPenKey = (int64_t(info.nProjectorID) << 16) + step.pen;
            info.ullButtons = static_cast<uint64_t>(step.buttons);
            info.x = static_cast<uint16_t>(step.x);
            info.y = static_cast<uint16_t>(step.y);
            translater.OnEvent(info);
        }
        std::vector<Posted> posted = Summary(m_sink.Events());
        EXPECT_EQ(posted, s.expected) << s.name;
        // The stop releases a button still held.
        const bool held = !s.expected.empty() && (s.expected.back().type == T::LeftDragged ||
                                                  s.expected.back().type == T::RightDragged);
        translater.StopTimerThread();
        // StopTimerThread adds exactly one event, a release, and only when the scenario ends with
        // a button held.
        EXPECT_EQ(m_sink.Events().size(), s.expected.size() + (held ? 1 : 0)) << s.name;
    }
}

TEST_F(TranslaterScenarios, DataCarriesTheButtonsAndLogsNameTheButton)
{
    CFCNTranslater translater;
    tag_PEN_INFO info;
    info.nProjectorID = 150;
    info.llPenKey = (150LL << 16) + 1;
    info.ullButtons = 1;
    info.x = 160;
    info.y = 320;
    translater.OnEvent(info);
    // The log shows the raw position 160, 320, not the pixels 10, 20.
    EXPECT_TRUE(m_log.Contains("MOUSEEVENTF_LEFTDOWN posX=160 posY=320"));
    const std::vector<InputEvent> events = m_sink.Events();
    ASSERT_FALSE(events.empty());
    // The last event carries the pen's buttons and full pressure 65535.
    EXPECT_EQ(events.back().buttons, 1);
    EXPECT_EQ(events.back().pressure, 65535);
    info.ullButtons = 0;
    translater.OnEvent(info);
    EXPECT_TRUE(m_log.Contains("MOUSEEVENTF_LEFTUP posX=160 posY=320"));
}

TEST_F(TranslaterScenarios, SilenceOf600msLogsOneLineAndInjectsNothing)
{
    // Declared first: goes after the translater's timer thread.
    lumora::test::OwnedClock engineClock;
    // The clock is installed before the translater exists, since its timer thread reads the clock.
    auto& clock = engineClock.Install<lumora::platform::ManualClock>(false);
    {
        CFCNTranslater translater;
        translater.StartTimerThread();
        // A timer set before the timer thread runs never fires (see TimersOnTheManualClock), so
        // the test waits for the thread first.
        ASSERT_TRUE(WaitUntil([&] {
            return static_cast<FCNTranslaterMacObjC*>(translater.GetMacInstance())->TimerThreadRunningForTesting();
        }, kWaitLimit));
        tag_PEN_INFO info;
        info.nProjectorID = 160;
        info.llPenKey = (160LL << 16) + 9;
        info.x = 160;
        info.y = 160;
        // This packet arms the hover timer for pen 9 on projector 160.
        translater.OnEvent(info);
        const size_t injected = m_sink.Events().size();
        // The clock counts microseconds. 599000 leaves the 600 ms time-out unreached, and the next
        // 1000 reaches it.
        clock.Advance(599000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(m_fwLog.Contains("OnTimeOutToHovering"));
        clock.Advance(1000);
        ASSERT_TRUE(WaitUntil([&] { return m_fwLog.Contains("OnTimeOutToHovering"); }, kWaitLimit));
        // Five more seconds bring no second line, because the timer fires once per arming. The ID
        // in the line is (160 << 16) + 9, which is 0x00a00009.
        clock.Advance(5000000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        int lines = 0;
        for (const std::string& line : m_fwLog.Lines())
            lines += line.find("OnTimeOutToHovering Device 1 ID 0x00a00009") != std::string::npos;
        EXPECT_EQ(lines, 1);
        // The time-out only logs; it injects nothing.
        EXPECT_EQ(m_sink.Events().size(), injected);
        // The next packet re-arms the timer.
        translater.OnEvent(info);
        clock.Advance(600000);
        EXPECT_TRUE(WaitUntil([&] {
            int count = 0;
            for (const std::string& line : m_fwLog.Lines())
                count += line.find("OnTimeOutToHovering") != std::string::npos;
            return count == 2;
        }, kWaitLimit));
        translater.StopTimerThread();
    }
}

// Timer entries are keyed by pen id alone: pen 3 on projectors 170 and 171 shares one entry, and
// that entry holds the later packet.
TEST_F(TranslaterScenarios, TwoProjectorsWithOnePenIdShareATimerEntry)
{
    CFCNTranslater translater;
    tag_PEN_INFO info;
    info.nProjectorID = 170;
    info.llPenKey = (170LL << 16) + 3;
    translater.OnEvent(info);
    info.nProjectorID = 171;
    info.llPenKey = (171LL << 16) + 3;
    info.x = 77;
    translater.OnEvent(info);
    EXPECT_EQ(translater.TimerEntryCountForTesting(), 1u);
    const TIMEOUT_INFO* entry = translater.TimerEntryForTesting(3);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->info.nProjectorID, 171);
    EXPECT_EQ(entry->info.x, 77);
    // Stopping the timer thread clears every entry.
    translater.StopTimerThread();
    EXPECT_EQ(translater.TimerEntryCountForTesting(), 0u);
}

// Holds what the sink had recorded at the moment of the callback, plus the callback's arguments.
struct CallbackProbe {
    RecordingInputSink* sink;
    std::vector<InputEvent> eventsAtCallback;
    int projector = -1;
    int code = 0;
};

// The manager pointer is the one given to SetProjectorManagerNetwork, here the probe.
int ProbeCallback(void* manager, int projector, int code)
{
    auto* probe = static_cast<CallbackProbe*>(manager);
    probe->eventsAtCallback = probe->sink->Events();
    probe->projector = projector;
    probe->code = code;
    return 0;
}

TEST_F(TranslaterScenarios, ClientEndingWhileLeftHeldReleasesBeforeTheCallback)
{
    CFCNTranslater translater;
    CallbackProbe probe{&m_sink, {}};
    translater.SetProjectorManagerNetwork(&probe);
    translater.SetFCNCallbackMessageProc(&ProbeCallback);
    tag_PEN_INFO info;
    info.nProjectorID = 180;
    info.llPenKey = (180LL << 16) + 1;
    info.ullButtons = 1;
    info.x = 320;
    info.y = 320;
    translater.OnEvent(info);
    // An error for the projector whose pen holds the left button must release it before the
    // callback runs, so the snapshot ends with LeftUp.
    translater.OnErrorEvent(180, -406);
    EXPECT_EQ(probe.projector, 180);
    EXPECT_EQ(probe.code, -406);
    ASSERT_FALSE(probe.eventsAtCallback.empty());
    EXPECT_EQ(probe.eventsAtCallback.back().type, T::LeftUp);
    EXPECT_TRUE(m_log.Contains("PrjID[180] nErrorCode[-406]"));
}

// A second argument of 0, 1 or 2 gives a manager, and 3 gives none. With 1, first arguments 2 and
// 4 share a manager that 3 does not.
TEST_F(TranslaterScenarios, SelectPriorityManagerByKind)
{
    CFCNTranslater translater;
    EXPECT_NE(translater.SelectPriorityManager(2, 0), nullptr);
    EXPECT_NE(translater.SelectPriorityManager(2, 1), translater.SelectPriorityManager(3, 1));
    EXPECT_EQ(translater.SelectPriorityManager(2, 1), translater.SelectPriorityManager(4, 1));
    EXPECT_NE(translater.SelectPriorityManager(2, 2), nullptr);
    EXPECT_EQ(translater.SelectPriorityManager(2, 3), nullptr);
}

// ---------------------------------------------------------------- injection

class Injection : public SinkFixture {
protected:
    // On a 1440 by 900 screen the 0..65535 range scales so that 32768 maps to 720, 450 and 16384
    // maps to 360, 225.
    void SetUp() override
    {
        m_sink.SetMainScreen({0, 0, 1440, 900});
        m_handle = CreateFCNMac();
    }
    void TearDown() override { ReleaseFCNMac(m_handle); }
    int Send(std::vector<FCN_INPUT_INFO> records)
    {
        return SendInputEventsFCNMac(m_handle, static_cast<int>(records.size()), records.data(), 1);
    }
    static FCN_INPUT_INFO Record(uint64_t flags, int64_t x, int64_t y)
    {
        FCN_INPUT_INFO record;
        record.flags = flags;
        record.x = x;
        record.y = y;
        return record;
    }
    // Declared first: goes after the handle's timer thread (TearDown).
    lumora::test::OwnedClock m_engineClock;
    void* m_handle = nullptr;
};

TEST_F(Injection, MiddleOfTheRangeMovesToTheMiddleOfTheScreen)
{
    // A record with flags 0x8001 posts one Moved event with moveCursor set and pressure 0. Send
    // returns the count of records handled.
    EXPECT_EQ(Send({Record(0x8001, 32768, 32768)}), 1);
    const auto events = m_sink.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, T::Moved);
    EXPECT_EQ(events[0].x, 720);
    EXPECT_EQ(events[0].y, 450);
    EXPECT_TRUE(events[0].moveCursor);
    EXPECT_EQ(events[0].pressure, 0);
}

TEST_F(Injection, LeftDownDragsAtFullPressureAndReleasesAtTheLastPoint)
{
    // The down has pressure 0 and leaves the cursor where it is, while drags carry 65535. The drag
    // from 360 to 720 gives deltaX 360, and the up record at 60000 is posted at the last drag
    // point, 720, 225.
    EXPECT_EQ(Send({Record(MOUSEEVENTF_LEFTDOWN, 16384, 16384), Record(0x8001, 32768, 16384),
                    Record(MOUSEEVENTF_LEFTUP, 60000, 60000)}),
              3);
    const auto events = m_sink.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, T::LeftDown);
    EXPECT_EQ(events[0].pressure, 0);
    EXPECT_FALSE(events[0].moveCursor);
    EXPECT_EQ(events[1].type, T::LeftDragged);
    EXPECT_EQ(events[1].pressure, 65535);
    EXPECT_EQ(events[2].type, T::LeftDragged);
    EXPECT_EQ(events[2].pressure, 65535);
    EXPECT_EQ(events[2].x, 720);
    EXPECT_EQ(events[2].deltaX, 360);
    EXPECT_EQ(events[3].type, T::LeftUp);
    EXPECT_EQ(events[3].x, 720);
    EXPECT_EQ(events[3].y, 225);
    EXPECT_EQ(events[3].pressure, 0);
}

TEST_F(Injection, RightDownWhileLeftHeldPostsRightDownThenLeftUp)
{
    Send({Record(MOUSEEVENTF_LEFTDOWN, 0, 0)});
    m_sink.Clear();
    // A right down while left is held posts RightDown first and LeftUp after it.
    Send({Record(MOUSEEVENTF_RIGHTDOWN, 0, 0)});
    const auto events = m_sink.Events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[0].type, T::RightDown);
    EXPECT_EQ(events[1].type, T::LeftUp);
}

TEST_F(Injection, ClearEventReleasesOnlyAHeldButton)
{
    // With nothing held, the clear posts nothing and logs "NOP.".
    ClearEventFCNMac(m_handle);
    EXPECT_TRUE(m_sink.Events().empty());
    EXPECT_TRUE(m_log.Contains("NOP."));
    Send({Record(MOUSEEVENTF_RIGHTDOWN, 0, 0)});
    m_sink.Clear();
    ClearEventFCNMac(m_handle);
    const auto events = m_sink.Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, T::RightUp);
    EXPECT_TRUE(m_log.Contains("send right up."));
}

TEST_F(Injection, SecondStopOnlyLogs)
{
    // Waits until the timer thread logs its run loop, so the first stop has a thread to end.
    StartFCNMac(m_handle);
    ASSERT_TRUE(WaitUntil([&] { return m_log.Contains("_timerRunLoop=0x"); }, kWaitLimit));
    StopFCNMac(m_handle);
    // Each stop logs its start, but only the first one ends the thread.
    StopFCNMac(m_handle);
    int stops = 0, threadEnds = 0;
    for (const std::string& line : m_log.Lines()) {
        stops += line.find("stop] started. self=") != std::string::npos;
        threadEnds += line.find("FCNTimerThread:] ended.") != std::string::npos;
    }
    EXPECT_EQ(stops, 2);
    EXPECT_EQ(threadEnds, 1);
}

TEST_F(Injection, StopRightAfterStartDoesNotHang)
{
    // Twenty quick start and stop pairs must all return and leave no timer thread running.
    for (int i = 0; i < 20; ++i) {
        StartFCNMac(m_handle);
        StopFCNMac(m_handle);
    }
    EXPECT_FALSE(static_cast<FCNTranslaterMacObjC*>(m_handle)->TimerThreadRunningForTesting());
}

TEST_F(Injection, NoMainScreenMapsEveryRecordToTheOrigin)
{
    // A zero-size main screen maps every record, whatever its range, to 0, 0.
    m_sink.SetMainScreen({0, 0, 0, 0});
    Send({Record(0x8001, 65535, 40000), Record(MOUSEEVENTF_LEFTDOWN, 1234, 5678)});
    for (const InputEvent& event : m_sink.Events()) {
        EXPECT_EQ(event.x, 0);
        EXPECT_EQ(event.y, 0);
    }
}

TEST(InjectionHelpers, ScalePressureTable)
{
    // Since 65535 / 255 = 257, the value 128 maps to 128 * 257 = 32896. An empty input range, 5..5
    // or 0..0, gives 0.
    struct Case {
        int value, inLow, inHigh, result;
    } cases[] = {{255, 0, 255, 65535}, {0, 0, 255, 0}, {128, 0, 255, 32896}, {7, 5, 5, 0}, {0, 0, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(ScalePressure(c.value, c.inLow, c.inHigh, 0, 65535), c.result) << c.value;
}

TEST(InjectionHelpers, UnknownHandlesAreRefused)
{
    RecordingInputSink sink;
    lumora::platform::InstallInputSinkForTesting(&sink);
    // A zeroed array passed as a handle is not an object made by CreateFCNMac. Every entry point
    // refuses it and posts nothing.
    long notAnObject[16] = {};
    FCN_INPUT_INFO record;
    record.flags = 0x8001;
    void* unknown = notAnObject;
    EXPECT_EQ(SendInputEventsFCNMac(unknown, 1, &record, sizeof record), 0);
    EXPECT_EQ(SetTimerFCNMac(unknown, 10, nullptr), nullptr);
    EXPECT_EQ(NeedsSwapMouseButtonFCNMac(unknown), 0);
    StartFCNMac(unknown);
    StopFCNMac(unknown);
    ClearEventFCNMac(unknown);
    SetTimerCallbackFCNMac(unknown, nullptr);
    KillTimerFCNMac(unknown, notAnObject);
    ReleaseFCNMac(unknown);
    ReleaseFCNMac(nullptr);
    // A released object is unknown too, and a foreign timer handle is refused.
    void* handle = CreateFCNMac();
    void* other = CreateFCNMac();
    void* timer = SetTimerFCNMac(other, 10, nullptr);
    // Killing a timer through a handle that did not set it leaves the timer live.
    KillTimerFCNMac(handle, timer);
    EXPECT_TRUE(static_cast<FCNTranslaterMacObjC*>(other)->isLiveTimer(timer));
    KillTimerFCNMac(other, timer);
    EXPECT_FALSE(static_cast<FCNTranslaterMacObjC*>(other)->isLiveTimer(timer));
    ReleaseFCNMac(handle);
    // A released handle is refused just like an unknown one.
    EXPECT_EQ(SendInputEventsFCNMac(handle, 1, &record, sizeof record), 0);
    ReleaseFCNMac(other);
    EXPECT_TRUE(sink.Events().empty());
    lumora::platform::InstallInputSinkForTesting(nullptr);
}

// These are atomic because the callback runs on the timer thread while the test reads them.
std::atomic<int> g_fired{0};
std::atomic<void*> g_firedContext{nullptr};
void CountFired(void* context)
{
    g_firedContext.store(context);
    ++g_fired;
}

TEST_F(Injection, TimersOnTheManualClock)
{
    auto& clock = m_engineClock.Install<lumora::platform::ManualClock>(false);
    g_fired = 0;
    SetTimerCallbackFCNMac(m_handle, &CountFired);
    int contextBefore = 0, contextKilled = 0, contextLive = 0;
    // Set before the thread runs: returned, never fires.
    void* early = SetTimerFCNMac(m_handle, 10, &contextBefore);
    EXPECT_NE(early, nullptr);
    StartFCNMac(m_handle);
    ASSERT_TRUE(WaitUntil([&] { return static_cast<FCNTranslaterMacObjC*>(m_handle)->TimerThreadRunningForTesting(); }, kWaitLimit));
    // Of two 600 ms timers, the killed one never fires, and the live one fires once with its own
    // context.
    void* killed = SetTimerFCNMac(m_handle, 600, &contextKilled);
    void* live = SetTimerFCNMac(m_handle, 600, &contextLive);
    KillTimerFCNMac(m_handle, killed);
    clock.Advance(599000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_fired.load(), 0);
    clock.Advance(1000);
    ASSERT_TRUE(WaitUntil([&] { return g_fired.load() == 1; }, kWaitLimit));
    EXPECT_EQ(g_firedContext.load(), &contextLive);
    // Ten more seconds bring no second firing, and the early timer stays silent.
    clock.Advance(10000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(g_fired.load(), 1);
    KillTimerFCNMac(m_handle, live);
    KillTimerFCNMac(m_handle, early);
    StopFCNMac(m_handle);
}

} // namespace

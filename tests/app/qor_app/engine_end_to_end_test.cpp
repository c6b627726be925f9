// The engine use case over the real gateway and driver and the fake engine
// library: a connection-code attempt from search to disconnection, with the
// engine's listener calls coming from its own threads.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "fake_engine/FakeEngineClient.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::LogCapture;
using lumora::test::ProcessEventsUntil;
using lumora::test::Wait;
using ::testing::Contains;
using ::testing::ElementsAre;

// Reports that no other app is running; set and remove do nothing.
class NobodyElse : public CheckOtherAppRunningMacIF {
public:
    Task<bool> check() override { co_return false; }
    Task<void> set() override { co_return; }
    Task<void> remove() override { co_return; }
};

// Returns true for the not-show flag, so the restriction dialog never interrupts the flow; saving
// the flag does nothing.
class NoQuestion : public ConnectionRestrictionDialogUsecaseIF {
public:
    Task<bool> getNotShowConnectionRestrictionDialogFlag() override { co_return true; }
    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool) override { co_return; }
};

// Knows no SSID and drops every add.
class EmptySSIDHistory : public SSIDHistoryGatewayIF {
public:
    Task<bool> checkContainsSSID(std::string) override { co_return false; }
    Task<void> addSSID(std::string) override { co_return; }
};

class EngineEndToEndTest : public lumora::test::FakeEngineTest {};

TEST_F(EngineEndToEndTest, ConnectionCodeAttemptThroughTheEngine)
{
    QuorvUtilsUseCaseCollaborators collaborators;
    // The object is held as the interface pointer type that the Task yields.
    collaborators.ssidHistoryFactory = []() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
        std::shared_ptr<SSIDHistoryGatewayIF> made = std::make_shared<EmptySSIDHistory>();
        co_return made;
    };
    collaborators.connectionRestrictionDialogUsecase = std::make_shared<NoQuestion>();
    collaborators.checkOtherAppRunningMac = std::make_shared<NobodyElse>();
    auto options = std::make_shared<lumora::test::FakeAppOptionUseCase>();
    // The option is switched on; at the end, SetScreenSharingOnConnect is expected among the
    // engine calls.
    options->option.isConnectAndProjection = true;
    collaborators.appOptions = options;
    int sleeps = 0;
    // The sleep callback only counts; suspendOS below must raise it exactly once.
    QuorvUtilsUseCase useCase([&] { ++sleeps; }, collaborators);
    std::vector<std::string> events;
    std::vector<DisconnectReason> reasons;
    useCase.setManageConnectionViewListener([&](const ConnectionViewEvent& event) { events.push_back(event.toString()); });
    useCase.setDisconnectReasonListener([&](DisconnectReason reason) { reasons.push_back(reason); });
    LogCapture log;

    ASSERT_EQ(Wait(useCase.initialize("en")), 0);
    ASSERT_TRUE(engine().searchListenersSet() && engine().connectListenersSet());
    // The code is built from the name and random data that the matching record below carries.
    const std::string code = QuorvUtilsUseCase::_generateConnectionCode("PJ-E2E", "00042", false);
    ASSERT_EQ(useCase.startConnectionCodeSearch(code), 0);

    _PjInfo record = lumora::test::MakeRecord(31, L"PJ-E2E", L"192.0.2.31");
    // The six bytes hold "00042" followed by a terminator, the same random data the code was
    // generated from.
    const uint8_t random[6] = {'0', '0', '0', '4', '2', 0};
    std::memcpy(record.randomData, random, 6);
    record.needKeyword = 1;
    _PjInfo other = lumora::test::MakeRecord(32, L"PJ-OTHER", L"192.0.2.32");
    // Two engine threads report at once; only record 31 matches the code, so record 32 must not be
    // the one connected.
    std::thread first([&] { engine().reportProjector(record); });
    std::thread second([&] { engine().reportProjector(other); });
    first.join();
    second.join();
    engine().searchEnd(0);
    // Returns the first recorded StartConnect call, or an empty optional while none has been made
    // yet.
    auto connectCall = [&] {
        for (const auto& call : engine().calls())
            if (call.name == "StartConnect")
                return std::optional<lumora::test::FakeEngineCall>(call);
        return std::optional<lumora::test::FakeEngineCall>();
    };
    ASSERT_TRUE(ProcessEventsUntil([&] { return connectCall().has_value(); }));
    const auto call = *connectCall();
    EXPECT_EQ(call.pjInfo->id, 31);
    // The keyword is derived from the connection code; the loop below checks that it never reaches
    // the log.
    EXPECT_EQ(std::wstring(call.connectInfo->keyword), L"ROVAZOZI");
    EXPECT_EQ(std::wstring(call.connectInfo->userName), L"TQLS User");
    EXPECT_EQ(call.connectInfo->connectMode, 0);
    EXPECT_EQ(engine().keptRecords(), 0u) << "both found records were copied and deleted";
    for (const auto& line : log.records())
        EXPECT_EQ(line.message.find("ROVAZOZI"), std::string::npos) << line.message;

    engine().connectFailed(8, 0); // outside its set: logged, nothing else
    engine().connected();
    ASSERT_TRUE(ProcessEventsUntil([&] { return !events.empty(); }));
    // The connected event names the record that StartConnect used.
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.connected, PjInfo(id: 31)]"));
    EXPECT_TRUE(log.contains("callbackConnectFailed(8, 0) failed"));
    // suspendOS drives the sleep callback, and disconnected(1) arrives as a disconnected event
    // with reason networkError.
    engine().suspendOS();
    engine().disconnected(1);
    ASSERT_TRUE(ProcessEventsUntil([&] { return events.size() == 2; }));
    EXPECT_EQ(events[1], "[ConnectionViewStatus.disconnected]");
    EXPECT_THAT(reasons, ElementsAre(DisconnectReason::networkError));
    EXPECT_EQ(sleeps, 1);

    // Uninitialize must end by clearing the search listeners, then the connect listeners, and only
    // then releasing the engine.
    EXPECT_EQ(Wait(useCase.uninitialize()), 0);
    const auto names = engine().callNames();
    EXPECT_THAT(names, Contains("SetScreenSharingOnConnect"));
    EXPECT_EQ(std::vector<std::string>(names.end() - 3, names.end()),
              (std::vector<std::string>{"ClearSearchEventListener", "ClearConnectEventListener", "Uninitialize"}));
}

} // namespace

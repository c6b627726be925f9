// The engine use case over the real gateway, driver and engine library
// (KDL_ZEVI of this build), against the Python projector peers in a network
// namespace of their own: an IP-address search finds the peer, the use case
// connects, then disconnects. Run by ctest through tests/e2e/e2e_harness.py.
#include <gtest/gtest.h>

#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "real_engine/RealEngineHosts.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace {

using namespace lumora::app;
using lumora::test::LogCapture;
using lumora::test::RunEventsUntil;
using lumora::test::Wait;

class NobodyElse : public CheckOtherAppRunningMacIF {
public:
    Task<bool> check() override { co_return false; }
    Task<void> set() override { co_return; }
    Task<void> remove() override { co_return; }
};

class NoQuestion : public ConnectionRestrictionDialogUsecaseIF {
public:
    Task<bool> getNotShowConnectionRestrictionDialogFlag() override { co_return true; }
    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool) override { co_return; }
};

class EmptySSIDHistory : public SSIDHistoryGatewayIF {
public:
    Task<bool> checkContainsSSID(std::string) override { co_return false; }
    Task<void> addSSID(std::string) override { co_return; }
};

QuorvUtilsUseCaseCollaborators TestCollaborators()
{
    QuorvUtilsUseCaseCollaborators collaborators;
    collaborators.ssidHistoryFactory = []() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
        std::shared_ptr<SSIDHistoryGatewayIF> made = std::make_shared<EmptySSIDHistory>();
        co_return made;
    };
    collaborators.connectionRestrictionDialogUsecase = std::make_shared<NoQuestion>();
    collaborators.checkOtherAppRunningMac = std::make_shared<NobodyElse>();
    auto settings = std::make_shared<lumora::test::FakeSettingViewManager>();
    settings->option.isConnectAndProjection = true;
    collaborators.appOptions = std::make_shared<lumora::test::SettingsOptions>(settings);
    return collaborators;
}

bool Has(const std::vector<ConnectionViewEvent>& events, ConnectionViewStatus status)
{
    for (const auto& event : events)
        if (event.status == status)
            return true;
    return false;
}

std::string Texts(const std::vector<ConnectionViewEvent>& events)
{
    std::string text;
    for (const auto& event : events)
        text += event.toString() + " ";
    return text;
}

TEST(EngineUseCaseRealEngine, IpAddressSearchConnectsAndDisconnects)
{
    LUMORA_REQUIRE_REAL_ENGINE_HOSTS(hosts);
    lumora::test::RealEngineBundle bundle;
    LogCapture log;
    QuorvUtilsUseCase useCase([] {}, TestCollaborators());
    std::vector<ConnectionViewEvent> events;
    std::vector<DisconnectReason> reasons;
    std::vector<Task<int>> keywordConnects;
    useCase.setManageConnectionViewListener([&](const ConnectionViewEvent& event) {
        events.push_back(event);
        // Asked for the keyword (the projector was found by address): the
        // peer takes any keyword, the person would type one here.
        if (event.status == ConnectionViewStatus::showKeywordInput)
            for (const auto& argument : event.arguments)
                if (const auto* projector = std::get_if<PjInfo>(&argument))
                    keywordConnects.push_back(useCase.startConnect(*projector, std::string("1234")));
    });
    useCase.setDisconnectReasonListener([&](DisconnectReason reason) { reasons.push_back(reason); });

    // 0..3 are the engine's kinds of success (here 1: no virtual audio
    // device driver on this machine); below 0 it did not start.
    const int started = Wait(useCase.initialize("en_US"));
    ASSERT_GE(started, 0) << "the engine did not start with the private sound server";
    ASSERT_LE(started, 3);
    ASSERT_EQ(useCase.startIPAddressConnectionSearch(hosts.peerAddress), 0);
    ASSERT_TRUE(RunEventsUntil([&] {
        return Has(events, ConnectionViewStatus::connected) || Has(events, ConnectionViewStatus::pjNotFound) ||
               Has(events, ConnectionViewStatus::connectionFailed);
    })) << "no connected event; events: " << Texts(events);
    ASSERT_TRUE(Has(events, ConnectionViewStatus::connected)) << Texts(events);
    ASSERT_FALSE(useCase.attempt().foundProjectors.empty());
    EXPECT_EQ(useCase.attempt().foundProjectors.front().name, hosts.peerName);
    EXPECT_EQ(useCase.attempt().foundProjectors.front().ipAddress, hosts.peerAddress);

    ASSERT_EQ(useCase.startDisconnect(), 0);
    ASSERT_TRUE(RunEventsUntil([&] { return Has(events, ConnectionViewStatus::disconnected); }))
        << "no disconnected event; events: " << Texts(events);
    EXPECT_EQ(Wait(useCase.uninitialize()), 0);
    for (const auto& line : log.records())
        EXPECT_EQ(line.message.find("ROVAZOZI"), std::string::npos) << line.message;
}

} // namespace

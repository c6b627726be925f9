// The engine use case over a recording gateway: searches, connection-code
// matching (checked against codes computed by tests/peers/connection_code.py
// with exact integers), IP and history matching, the connect rules, the
// access-point path with the SSID history, cancelling and the engine events.
#include <cstdio>
#include <fstream>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>
#include <sstream>

#include "app/qor_app/Entity/ConnectionCodeConstants.h"
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"

namespace lumora::test {
// Runs what the handlers posted (tasks resumed by queued calls).
inline void DrainEventsForUseCase()
{
    // Three rounds rather than one: a task resumed by a queued call may queue another call, which
    // only a later round runs. A chain deeper than three stays queued until the next drain.
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}
} // namespace lumora::test

namespace {

using namespace lumora::app;
using lumora::test::LogCapture;
using lumora::test::Wait;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Stands in for the engine. Each call is logged as text, and each answer comes from `results`.
// Tests also play the engine's callbacks through the fixture's handlers and set `searching` by
// hand to say the engine has stopped.
class RecordingGateway : public QuorvUtilsGatewayInterface {
public:
    // One string per call, in call order. Tests compare these strings exactly, so the format built
    // in each method is part of what they check.
    std::vector<std::string> calls;
    // Return code per method name. A name with no entry answers 0, which the use case treats as
    // success.
    std::map<std::string, int> results;
    bool searching = false;
    bool wifi = true;

    // Checks `count` first, so an unset name reads as 0 without inserting a key into the map.
    int result(const std::string& name) { return results.count(name) ? results[name] : 0; }
    int initialize(const std::string& locale) override { calls.push_back("initialize(" + locale + ")"); return result("initialize"); }
    int uninitialize() override { calls.push_back("uninitialize()"); return result("uninitialize"); }
    // Not logged, so it never shows up in `calls` and never breaks an exact call list.
    int recoveryFirewallSetting() override { return 0; }
    bool isWifiAvailable() override { return wifi; }
    bool hasWifiDevice() override { return true; }
    int startAutoSearch(bool onlyManual) override
    {
        calls.push_back("startAutoSearch(" + TextOf(onlyManual) + ")");
        // A scripted failure leaves `searching` false. Only a zero result makes the use case see a
        // running search.
        searching = result("startAutoSearch") == 0;
        return result("startAutoSearch");
    }
    int startManualSearch(const std::string& address) override
    {
        calls.push_back("startManualSearch(" + address + ")");
        // Unlike the auto search, this marks a search as running whatever result is scripted.
        searching = true;
        return result("startManualSearch");
    }
    // Does not clear `searching`. Tests set `gateway->searching = false` themselves when the
    // engine should look idle before a cancel.
    int stopSearch() override { calls.push_back("stopSearch()"); return result("stopSearch"); }
    bool isSearching() const override { return searching; }
    int startConnectPreSearch(const PjInfo& pj, const ConnectPreSearchInfo& request) override
    {
        // The pass phrase is quoted so an empty one stays visible, e.g. `startConnectPreSearch(3,
        // "", false)` for a connect with no pass phrase yet.
        calls.push_back("startConnectPreSearch(" + std::to_string(pj.id) + ", \"" + request.passPhrase + "\", " +
                        TextOf(request.isUsePassPhrase) + ")");
        return result("startConnectPreSearch");
    }
    int startConnect(const PjInfo& pj, const ConnectInfo& request, bool isCanceled) override
    {
        // An empty keyword prints as two commas, as in `startConnect(1, ConnectMode.manual, TQLS
        // User, , false)`. The last field is the cancel flag passed with the connect.
        calls.push_back("startConnect(" + std::to_string(pj.id) + ", " + TextOf(request.connectMode) + ", " +
                        request.userName + ", " + request.keyword + ", " + TextOf(isCanceled) + ")");
        return result("startConnect");
    }
    int startDisconnect() override { calls.push_back("startDisconnect()"); return result("startDisconnect"); }
    void disconnectWLAN() override { calls.push_back("disconnectWLAN()"); }
    int setScreenSharingOnconnect(bool on) override
    {
        calls.push_back("setScreenSharingOnconnect(" + TextOf(on) + ")");
        return 0;
    }
    int setProjectionStatus(ProjectionStatus status) override
    {
        calls.push_back("setProjectionStatus(" + TextOf(status) + ")");
        return 0;
    }
    int setProjectionBand(BandwidthControl band) override
    {
        calls.push_back("setProjectionBand(" + TextOf(band) + ")");
        return 0;
    }
    // `rfind(prefix, 0) == 0` is a prefix test. "startConnect(" does not match the pre-search
    // entries because the character after "startConnect" there is 'P', not '('. So both prefixes
    // are needed to collect both kinds.
    std::vector<std::string> connects() const
    {
        std::vector<std::string> found;
        for (const auto& call : calls)
            if (call.rfind("startConnect(", 0) == 0 || call.rfind("startConnectPreSearch(", 0) == 0)
                found.push_back(call);
        return found;
    }
};

// `check` answers `otherHolds`. `check`, `set` and `remove` are each logged, so
// InitializeAndReleaseWithTheExclusiveKey can check the exact order of the exclusive-key steps.
class FakeCheckOtherApp : public CheckOtherAppRunningMacIF {
public:
    bool otherHolds = false;
    std::vector<std::string> calls;
    Task<bool> check() override { calls.push_back("check"); co_return otherHolds; }
    Task<void> set() override { calls.push_back("set"); co_return; }
    Task<void> remove() override { calls.push_back("remove"); co_return; }
};

// `notShow` starts true, so the restriction dialog stays away unless a test clears it. Saving
// writes the flag back into the same field.
class FakeRestriction : public ConnectionRestrictionDialogUsecaseIF {
public:
    bool notShow = true;
    Task<bool> getNotShowConnectionRestrictionDialogFlag() override { co_return notShow; }
    Task<void> saveNotShowConnectionRestrictionDialogFlag(bool flag) override { notShow = flag; co_return; }
};

// `known` answers the lookups. `added` records each `addSSID` in order but does not add to
// `known`, so a later lookup in the same test still misses that SSID.
class FakeSSIDHistory : public SSIDHistoryGatewayIF {
public:
    std::set<std::string> known;
    std::vector<std::string> added;
    Task<bool> checkContainsSSID(std::string ssid) override { co_return known.count(ssid) > 0; }
    Task<void> addSSID(std::string ssid) override { added.push_back(ssid); co_return; }
};

PjInfo Projector(int id, std::string name, std::string randomData, bool manual, bool easy)
{
    PjInfo info;
    info.id = id;
    info.name = std::move(name);
    info.ssid = "DIRECT-" + std::to_string(id);
    info.ipAddress = "192.0.2." + std::to_string(20 + id);
    info.uniqInfo = "00-1a-ff-10-02-0" + std::to_string(id % 10);
    info.randomData = std::move(randomData);
    info.isFindManualMode = manual;
    info.isFindEasyMode = easy;
    info.securityType = SecurityType::needPassphrase;
    return info;
}

// Codes from the independent Python computation.
std::vector<std::string> PythonCodes(const std::vector<std::tuple<std::string, std::string, bool>>& inputs,
                                     const std::vector<std::string>& extra = {})
{
    // Writes one tab-separated line per input (name, salt, 1 or 0 for hasSalt) to a temporary
    // file. The script reads it on stdin, and each output line comes back as one element.
    lumora::test::TempDir folder;
    const std::string input = (folder.path() / "input.txt").string();
    {
        // The inner scope closes the stream, so the file is flushed before the script reads it.
        std::ofstream file(input);
        for (const auto& [name, salt, hasSalt] : inputs)
            file << name << '\t' << salt << '\t' << (hasSalt ? 1 : 0) << '\n';
    }
    // A set but empty LUMORA_PYTHON falls back to "python3". With no LUMORA_PEERS_DIR, the script
    // path is relative to the working directory.
    const char* python = getenv("LUMORA_PYTHON");
    const char* peers = getenv("LUMORA_PEERS_DIR");
    // `CONNECTION_CODE_CONSTANTS` sits next to a string literal, so it must itself expand to a
    // literal. It joins the command at compile time.
    std::string command = std::string(python && *python ? python : "python3") + " " + (peers ? peers : "tests/peers") +
                          "/connection_code.py " CONNECTION_CODE_CONSTANTS;
    // Each extra word is single-quoted for the shell, so an empty word still arrives as an
    // argument, like the trailing "" in the call at the end of
    // CodeGenerationMatchesTheIndependentComputation.
    for (const auto& word : extra)
        command += " '" + word + "'";
    command += " < " + input;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::vector<std::string> lines;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) {
        std::string line(buffer);
        // Drops '\n' and "\r\n" endings, so the codes compare equal to the strings built in C++.
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        lines.push_back(line);
    }
    // A non-zero exit throws instead of returning whatever lines were read, so a broken script
    // fails the test outright.
    if (pclose(pipe) != 0)
        throw std::runtime_error("failed: " + command);
    return lines;
}

std::string Code(const std::string& name, const std::string& salt, bool hasSalt)
{
    // `at(0)` throws if the script printed nothing for this input.
    return PythonCodes({{name, salt, hasSalt}}).at(0);
}

class EngineUseCaseTest : public ::testing::Test {
protected:
    void SetUp() override { make(); }

    // Rebuilds the use case with a new gateway. The fake collaborators are fixture members and
    // survive the rebuild, so remembered SSIDs, the restriction flag and options carry over unless
    // a test resets them. `events`, `reasons` and `sleeps` are cleared, but `lastEvent` is not.
    void make(SSIDHistoryFactoryFunction ssidFactory = nullptr)
    {
        events.clear();
        reasons.clear();
        sleeps = 0;
        QuorvUtilsUseCaseCollaborators collaborators;
        // `handlers` and `gateway` are filled in when the use case calls this factory. Tests only
        // use them after constructing the use case.
        collaborators.gatewayFactory = [this](ConnectFailedHandler failed, ConnectedHandler connected,
                                              DisconnectedHandler disconnected, GoingToSleepHandler sleep,
                                              SearchEndedHandler searchEnded, ProjectorFoundHandler found, Logger) {
            // Kept so tests can act as the engine: report finds, search ends, connects, failures
            // and sleep directly.
            handlers = {failed, connected, disconnected, sleep, searchEnded, found};
            auto made = std::make_unique<RecordingGateway>();
            // The use case owns the gateway. This raw pointer follows the object created by the
            // latest `make()`.
            gateway = made.get();
            return made;
        };
        // The default factory hands out the fixture's shared fake, so tests can seed `known` and
        // read `added` on the same object the use case uses.
        if (!ssidFactory)
            ssidFactory = [this]() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
                std::shared_ptr<SSIDHistoryGatewayIF> made = ssidHistory;
                co_return made;
            };
        collaborators.ssidHistoryFactory = ssidFactory;
        collaborators.connectionRestrictionDialogUsecase = restriction;
        collaborators.checkOtherAppRunningMac = checkOtherApp;
        collaborators.appOptions = options;
        useCase = std::make_unique<QuorvUtilsUseCase>([this] { sleeps++; }, collaborators);
        // Events are kept as their text form, and tests compare those strings. `lastEvent` keeps
        // the full object.
        useCase->setManageConnectionViewListener([this](const ConnectionViewEvent& event) {
            events.push_back(event.toString());
            lastEvent = event;
        });
        useCase->setDisconnectReasonListener([this](DisconnectReason reason) { reasons.push_back(reason); });
    }

    // A search that finds `projectors` and ends with `result`.
    void find(const std::vector<PjInfo>& projectors, SearchResult result = SearchResult::success)
    {
        // Finds are delivered before the search end because the end is what makes the use case
        // match. The drain then runs the continuations it queued, so assertions see their effects.
        for (const auto& projector : projectors)
            handlers.found(projector);
        handlers.searchEnded(result);
        lumora::test::DrainEventsForUseCase();
    }

    struct Handlers {
        ConnectFailedHandler failed;
        ConnectedHandler connected;
        DisconnectedHandler disconnected;
        GoingToSleepHandler sleep;
        SearchEndedHandler searchEnded;
        ProjectorFoundHandler found;
    } handlers;
    RecordingGateway* gateway = nullptr;
    std::shared_ptr<FakeSSIDHistory> ssidHistory = std::make_shared<FakeSSIDHistory>();
    std::shared_ptr<FakeRestriction> restriction = std::make_shared<FakeRestriction>();
    std::shared_ptr<FakeCheckOtherApp> checkOtherApp = std::make_shared<FakeCheckOtherApp>();
    std::shared_ptr<lumora::test::FakeAppOptionUseCase> options = std::make_shared<lumora::test::FakeAppOptionUseCase>();
    std::unique_ptr<QuorvUtilsUseCase> useCase;
    std::vector<std::string> events;
    std::optional<ConnectionViewEvent> lastEvent;
    std::vector<DisconnectReason> reasons;
    int sleeps = 0;
};


TEST_F(EngineUseCaseTest, CodeGenerationMatchesTheIndependentComputation)
{
    // Covers an empty name, UTF-8 names with multibyte characters, a 63-character name, and a salt
    // passed with hasSalt false, all against the script's answers.
    const std::vector<std::tuple<std::string, std::string, bool>> inputs{
        {"PJ-Room", "", false},       {"PJ-Room", "12", true},    {"", "", false},
        {"Projector \xC3\xA9t\xC3\xA9", "00042", false},         {"\xF0\x9F\x98\x80 Hall", "07", true},
        {std::string(63, 'Z'), "ABCDE", false}};
    const auto expected = PythonCodes(inputs);
    // Guards the indexed loop below against a short answer from the script.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t index = 0; index < inputs.size(); ++index) {
        const auto& [name, salt, hasSalt] = inputs[index];
        EXPECT_EQ(QuorvUtilsUseCase::_generateConnectionCode(name, salt, hasSalt), expected[index]) << name;
    }
    // A hash whose value modulo 10000 is 123 gives "0123".
    const auto named = PythonCodes({}, {"find", "0123", "PJ", ""});
    ASSERT_EQ(named.size(), 1u);
    // The hash of that name plus the suffix is exactly 123. Code generation must zero-pad it to
    // four digits, giving "0123" rather than "123".
    EXPECT_EQ(QuorvUtilsUseCase::_djb2Hash(named[0] + kConnectionCodeSuffix), 123u);
    EXPECT_EQ(QuorvUtilsUseCase::_generateConnectionCode(named[0], "", false), "0123");
    // With an empty salt, hasSalt does not change the code.
    EXPECT_EQ(QuorvUtilsUseCase::_generateConnectionCode(named[0], "", true), "0123");
}

// Only 4 and 6 digits start a search. A 4-digit code uses `startAutoSearch(true)` and a
// manual-search attempt; a 6-digit code uses `startAutoSearch(false)`. Every other length,
// including empty, returns -1 without any gateway call, so only two calls appear.
TEST_F(EngineUseCaseTest, CodeLengthChoosesTheSearch)
{
    EXPECT_EQ(useCase->startConnectionCodeSearch("1234"), 0);
    EXPECT_TRUE(useCase->attempt().isManualSearch);
    EXPECT_EQ(useCase->startConnectionCodeSearch("123456"), 0);
    EXPECT_FALSE(useCase->attempt().isManualSearch);
    for (const char* code : {"123", "12345", "1234567", ""})
        EXPECT_EQ(useCase->startConnectionCodeSearch(code), -1) << code;
    EXPECT_THAT(gateway->calls, ElementsAre("startAutoSearch(true)", "startAutoSearch(false)"));
}

// One row of the matching table: the projectors found, the code typed, and the events and connect
// calls expected after the search ends.
struct MatchCase {
    const char* what;
    std::vector<PjInfo> found;
    std::string typed; // computed in the test from (name, salt, hasSalt)
    // True when the row first joins the access point through `connectToSimpleAP`, so the search
    // being matched runs inside it.
    bool preSearchDone;
    std::vector<std::string> events;
    std::vector<std::string> connects;
};

TEST_F(EngineUseCaseTest, ConnectionCodeMatchingTable)
{
    // Takes `info` by value and returns a copy with the status set, so the projector built by
    // `Projector` is left unchanged.
    auto standby = [](PjInfo info, PjStatus status) {
        info.pjStatus = status;
        return info;
    };
    const std::string empty;
    std::vector<MatchCase> cases{
        {"4 digits: name + own random data", {Projector(1, "PJ-A", "00042", true, false)},
         Code("PJ-A", "00042", false), false, {}, {"startConnect(1, ConnectMode.manual, TQLS User, , false)"}},
        {"4 digits: manual with empty random data never matches", {Projector(1, "PJ-A", "", true, false)},
         Code("PJ-A", "", false), false, {"[ConnectionViewStatus.connectionCodeSearchFailed, true]"}, {}},
        {"4 digits: easy-only with empty random data, empty salt", {Projector(1, "PJ-A", "", false, true)},
         Code("PJ-A", "", false), false, {"[ConnectionViewStatus.showPassPhraseInput, PjInfo(id: 1)]"}, {}},
        {"6 digits: both flags need random data 000 + prefix", {Projector(1, "PJ-B", "00012", true, true)},
         Code("PJ-B", "12", true), false, {}, {"startConnect(1, ConnectMode.manual, TQLS User, , false)"}},
        {"6 digits: both flags, other random data", {Projector(1, "PJ-B", "00013", true, true)},
         Code("PJ-B", "12", true), false, {"[ConnectionViewStatus.connectionCodeSearchFailed, false]"}, {}},
        {"6 digits: easy-only before a pre-search ignores random data", {Projector(1, "PJ-C", "xyz", false, true)},
         Code("PJ-C", "34", true), false, {"[ConnectionViewStatus.showPassPhraseInput, PjInfo(id: 1)]"}, {}},
        {"6 digits: easy-only after a pre-search compares random data",
         {standby(Projector(1, "PJ-C", "00099", false, true), PjStatus::standby)}, Code("PJ-C", "34", true), true,
         {"[ConnectionViewStatus.connectionCodeSearchFailed, false]"}, {}},
        {"6 digits: pre-search done but projector still needs one",
         {standby(Projector(1, "PJ-C", "00099", false, true), PjStatus::needPreConnectSearch)},
         Code("PJ-C", "34", true), true, {"[ConnectionViewStatus.showPassPhraseInput, PjInfo(id: 1)]"}, {}},
        {"6 digits: never without the easy-mode flag", {Projector(1, "PJ-D", "00056", true, false)},
         Code("PJ-D", "56", true), false, {"[ConnectionViewStatus.connectionCodeSearchFailed, false]"}, {}},
        {"two matches in find order",
         {Projector(2, "PJ-E", "00042", true, false), Projector(9, "PJ-X", "00001", true, false),
          Projector(1, "PJ-E", "00042", true, false)},
         Code("PJ-E", "00042", false), false,
         {"[ConnectionViewStatus.showConnectionListDialog, [PjInfo(id: 2), PjInfo(id: 1)]]"}, {}},
        {"a repeated id replaces its entry",
         {Projector(1, "PJ-F", "00042", true, false), Projector(1, "PJ-F", "00042", true, false)},
         Code("PJ-F", "00042", false), false, {}, {"startConnect(1, ConnectMode.manual, TQLS User, , false)"}},
    };
    // Each row gets a fresh use case. `known` is cleared because the SSID history fake survives
    // `make()`, and a remembered SSID would send easy-only projectors straight to a pre-search.
    for (auto& testCase : cases) {
        make();
        ssidHistory->known.clear();
        ASSERT_EQ(useCase->startConnectionCodeSearch(testCase.typed), 0) << testCase.what;
        if (testCase.preSearchDone) {
            // The pass phrase typed for the access point: the engine searches again inside it.
            ASSERT_EQ(Wait(useCase->connectToSimpleAP(testCase.found.front(),
                                                      ConnectPreSearchInfo{ConnectMode::easy, "typed", true})),
                      0);
            // Drops the pre-search call so `connects()` holds only what the search end produced.
            gateway->calls.clear();
        }
        find(testCase.found);
        EXPECT_EQ(events, testCase.events) << testCase.what;
        EXPECT_EQ(gateway->connects(), testCase.connects) << testCase.what;
        // The network is left only when the search fails after joining the access point. For
        // example, "easy-only after a pre-search compares random data" fails with `preSearchDone`
        // and expects `disconnectWLAN()`. "pre-search done but projector still needs one" shows
        // the pass phrase question and does not leave.
        const bool leftNetwork =
            std::find(gateway->calls.begin(), gateway->calls.end(), "disconnectWLAN()") != gateway->calls.end();
        // Only the first event is checked. Rows list at most one event.
        const bool failed = !events.empty() && events[0].find("connectionCodeSearchFailed") != std::string::npos;
        EXPECT_EQ(leftNetwork, failed && testCase.preSearchDone) << testCase.what;
    }
}

TEST_F(EngineUseCaseTest, SearchEndWithoutProjectorOrWithInterfaceError)
{
    // A code search ending with nothing found reports pjNotFound with the manual flag true (4
    // digits). A search ending in errorNicNotFound reports wifiChangeFailed instead of pjNotFound.
    useCase->startConnectionCodeSearch("1234");
    find({});
    useCase->startIPAddressConnectionSearch("192.0.2.30");
    find({}, SearchResult::errorNicNotFound);
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.pjNotFound, true]", "[ConnectionViewStatus.wifiChangeFailed]"));
}

TEST_F(EngineUseCaseTest, IpAndHistoryMatching)
{
    // Both projectors share one address, but only `a` has the uniqInfo ending "10-02-03". `b`
    // keeps the one from `Projector`, ending "02-02".
    PjInfo a = Projector(1, "PJ-H", "", true, false);
    a.ipAddress = "192.0.2.40";
    a.uniqInfo = "aa-bb-cc-10-02-03";
    PjInfo b = Projector(2, "PJ-I", "", true, false);
    b.ipAddress = "192.0.2.40";

    useCase->startIPAddressConnectionSearch("192.0.2.40");
    // Two projectors at the typed address give pjNotFound, not a choice list.
    find({a, b});
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.pjNotFound, true]")) << "found twice";
    EXPECT_THAT(gateway->calls, ElementsAre("startManualSearch(192.0.2.40)"));

    events.clear();
    ConnectionHistoryInfo entry;
    entry.pjName = "PJ-H";
    entry.ipAddress = "192.0.2.40";
    entry.isConnectedManual = true;
    useCase->startHistoryConnectionSearch(entry); // by address and name
    find({a, b});
    // A manual history row matches on address and name together, so only `a` (PJ-H) is connected.
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnect(1, ConnectMode.manual, TQLS User, , false)"));

    // A fresh use case, so `calls` starts at this row's search. A non-manual row searches
    // automatically and matches the last three uniqInfo groups, so `a` is picked although `b` was
    // found first.
    make();
    entry.isConnectedManual = false;
    entry.uniqInfo = "00-11-22-10-02-03"; // same last three groups
    useCase->startHistoryConnectionSearch(entry);
    // The connect is preceded by the sharing switch and the band call, in that order, as
    // OptionsBeforeConnectAndBandByPath checks.
    find({b, a});
    EXPECT_THAT(gateway->calls, ElementsAre("startAutoSearch(false)", "setScreenSharingOnconnect(false)",
                                            "setProjectionBand(BandwidthControl.mbps25)",
                                            "startConnect(1, ConnectMode.manual, TQLS User, , false)"));

    make();
    entry.uniqInfo = "aa-bb-cc-10-02-04";
    useCase->startHistoryConnectionSearch(entry);
    find({a});
    // The last groups differ ("02-04" against "02-03"), so nothing matches. The manual flag is
    // false because the row is not manual.
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.pjNotFound, false]"));

    make();
    PjInfo easyOnly = a;
    easyOnly.isFindManualMode = false;
    useCase->startIPAddressConnectionSearch("192.0.2.40");
    // An address search needs the manual-mode flag, so an easy-only projector at the right address
    // is not found.
    find({easyOnly});
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.pjNotFound, true]"));
}

TEST_F(EngineUseCaseTest, KeywordVersionAndInUseRules)
{
    PjInfo needsKeyword = Projector(1, "PJ-K", "00042", true, false);
    needsKeyword.needKeyword = true;
    // The code path needs no keyword input: the connect carries the fixed keyword string shown in
    // the expectation.
    useCase->startConnectionCodeSearch(Code("PJ-K", "00042", false));
    find({needsKeyword});
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnect(1, ConnectMode.manual, TQLS User, ROVAZOZI, false)"));

    make();
    LogCapture log;
    // An address search stops at the keyword question, and the keyword typed afterwards is sent as
    // given.
    useCase->startIPAddressConnectionSearch(needsKeyword.ipAddress);
    find({needsKeyword});
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.showKeywordInput, PjInfo(id: 1)]"));
    EXPECT_THAT(gateway->connects(), IsEmpty());
    EXPECT_EQ(Wait(useCase->startConnect(needsKeyword, std::string("typed1"))), 0);
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnect(1, ConnectMode.manual, TQLS User, typed1, false)"));
    // No log record may contain the typed keyword.
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find("typed1"), std::string::npos) << record.message;

    // Rules applied by `startConnect`. A busy projector connects only when the other app is one of
    // the two rwd kinds. A standby projector with version 3 gives rwdVersionError, while version 2
    // connects. `startConnect` returns 0 whether it connects or raises an event.
    struct Case {
        PjStatus status;
        OtherAppInfo other;
        int version;
        std::string event; // empty: connects
    };
    const std::vector<Case> cases{
        {PjStatus::appUsing, OtherAppInfo::rwdMax, 2, ""},
        {PjStatus::appUsing, OtherAppInfo::rwd, 2, ""},
        {PjStatus::appUsing, OtherAppInfo::tqls, 2, "[ConnectionViewStatus.alreadyConnected, true]"},
        {PjStatus::appUsing, OtherAppInfo::none, 2, "[ConnectionViewStatus.alreadyConnected, true]"},
        {PjStatus::standby, OtherAppInfo::none, 3, "[ConnectionViewStatus.rwdVersionError, true]"},
        {PjStatus::standby, OtherAppInfo::none, 2, ""},
    };
    for (const auto& testCase : cases) {
        make();
        PjInfo projector = Projector(1, "PJ-U", "", true, false);
        projector.pjStatus = testCase.status;
        projector.otherAppInfo = testCase.other;
        projector.nRWDVersion = testCase.version;
        EXPECT_EQ(Wait(useCase->startConnect(projector)), 0);
        EXPECT_EQ(events, testCase.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{testCase.event})
            << TextOf(testCase.other) << " " << testCase.version;
        EXPECT_EQ(gateway->connects().size(), testCase.event.empty() ? 1u : 0u);
    }
}

TEST_F(EngineUseCaseTest, OptionsBeforeConnectAndBandByPath)
{
    // With `isConnectAndProjection`, sharing is switched on before the band and the connect. A
    // noControl band becomes mbps25 on a wired path and mbps15 on a wireless one. An explicit band
    // such as mbps4 is sent unchanged.
    struct Case {
        BandwidthControl band;
        bool wireless;
        const char* sent;
    };
    for (const Case& testCase : {Case{BandwidthControl::noControl, false, "setProjectionBand(BandwidthControl.mbps25)"},
                                 Case{BandwidthControl::noControl, true, "setProjectionBand(BandwidthControl.mbps15)"},
                                 Case{BandwidthControl::mbps4, true, "setProjectionBand(BandwidthControl.mbps4)"}}) {
        make();
        options->option.projectionBand = testCase.band;
        options->option.isConnectAndProjection = true;
        PjInfo projector = Projector(1, "PJ", "", true, false);
        projector.bNetworkPathWireless = testCase.wireless;
        Wait(useCase->startConnect(projector));
        EXPECT_THAT(gateway->calls, ElementsAre("setScreenSharingOnconnect(true)", testCase.sent,
                                                "startConnect(1, ConnectMode.manual, TQLS User, , false)"));
        EXPECT_TRUE(useCase->attempt().targetProjector.has_value());
    }
    // A connect through the access point that the engine refuses: the access
    // point is no longer the attempt's to leave.
    make();
    // An easy-only projector with a remembered SSID: the first `startConnect` only runs the
    // pre-search, with an empty pass phrase and the use flag false, and leaves the access point
    // pending.
    PjInfo easy = Projector(1, "PJ", "", false, true);
    ssidHistory->known.insert(easy.ssid);
    EXPECT_EQ(Wait(useCase->startConnect(easy)), 0);
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnectPreSearch(1, \"\", false)"));
    ASSERT_TRUE(useCase->attempt().isAccessPointPending);
    // The second `startConnect` reaches the engine, which refuses it. The -1 comes back to the
    // caller, and both the pending flag and the target are cleared.
    gateway->results["startConnect"] = -1;
    EXPECT_EQ(Wait(useCase->startConnect(easy)), -1);
    EXPECT_FALSE(useCase->attempt().isAccessPointPending);
    EXPECT_FALSE(useCase->attempt().targetProjector.has_value());

    // Turning sharing off is passed to the engine as the stop status.
    useCase->setScreenSharingStatus(false);
    EXPECT_EQ(gateway->calls.back(), "setProjectionStatus(ProjectionStatus.stop)");
}

TEST_F(EngineUseCaseTest, CancelDuringSearchAndDuringConnect)
{
    useCase->startConnectionCodeSearch(Code("PJ-A", "00042", false));
    // The second cancel adds no second `stopSearch()`. The late search end then gives a single
    // canceled event and resets the attempt's cancel flag.
    useCase->cancelConnect();
    useCase->cancelConnect();
    find({Projector(1, "PJ-A", "00042", true, false)});
    EXPECT_THAT(gateway->calls, ElementsAre("startAutoSearch(true)", "stopSearch()"));
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.canceled]"));
    EXPECT_FALSE(useCase->attempt().isCanceled);

    make();
    useCase->startConnectionCodeSearch(Code("PJ-A", "00042", false));
    find({Projector(1, "PJ-A", "00042", true, false)});
    // The engine looks idle, so the cancel stops no search. It takes effect when the connect
    // arrives: `connected` triggers `startDisconnect()`, and the disconnect with reason none
    // reaches no reason listener.
    gateway->searching = false;
    useCase->cancelConnect();
    handlers.connected();
    handlers.disconnected(DisconnectReason::none);
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.canceled]"));
    EXPECT_EQ(gateway->calls.back(), "startDisconnect()");
    EXPECT_THAT(reasons, IsEmpty());

    make();
    // A fresh attempt with no connect started. When the disconnect the cancel asks for fails, the
    // result is internalError with disconnectError, and `isCanceled` stays set.
    gateway->results["startDisconnect"] = -1;
    useCase->cancelConnect();
    handlers.connected();
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.internalError, ErrorCode.disconnectError]"));
    EXPECT_TRUE(useCase->attempt().isCanceled);
}

TEST_F(EngineUseCaseTest, EachMethodAsksTheEngineThroughItsOwnSteps)
{
    // Found by address, so a keyword is either the default one or asked for.
    auto keywordProjector = [](const std::string& randomData, bool easy) {
        PjInfo info = Projector(1, "PJ-K", randomData, true, easy);
        info.needKeyword = true;
        info.ipAddress = "192.0.2.41";
        return info;
    };
    ConnectionHistoryInfo byAddress;
    byAddress.pjName = "PJ-K";
    byAddress.ipAddress = "192.0.2.41";
    byAddress.isConnectedManual = true;
    ConnectionHistoryInfo byName = byAddress;
    byName.isConnectedManual = false;
    byName.uniqInfo = "99-98-97-10-02-01";
    const std::string asked = "[ConnectionViewStatus.showKeywordInput, PjInfo(id: 1)]";
    struct Row {
        std::string name;
        std::function<int(QuorvUtilsUseCase&)> start;
        PjInfo found;
        std::string search;
        std::string connect; // empty: no connect
        std::string event;   // empty: none
        bool manual;
    };
    const std::vector<Row> table{
        {"four-digit code", [&](QuorvUtilsUseCase& u) { return u.startConnectionCodeSearch(Code("PJ-K", "00042", false)); },
         keywordProjector("00042", false), "startAutoSearch(true)",
         "startConnect(1, ConnectMode.manual, TQLS User, ROVAZOZI, false)", "", true},
        {"six-digit code", [&](QuorvUtilsUseCase& u) { return u.startConnectionCodeSearch(Code("PJ-K", "12", true)); },
         keywordProjector("00012", true), "startAutoSearch(false)",
         "startConnect(1, ConnectMode.manual, TQLS User, ROVAZOZI, false)", "", false},
        {"address", [](QuorvUtilsUseCase& u) { return u.startIPAddressConnectionSearch("192.0.2.41"); },
         keywordProjector("", false), "startManualSearch(192.0.2.41)", "", asked, true},
        {"history row by address", [&](QuorvUtilsUseCase& u) { return u.startHistoryConnectionSearch(byAddress); },
         keywordProjector("", false), "startManualSearch(192.0.2.41)", "", asked, true},
        {"history row by name", [&](QuorvUtilsUseCase& u) { return u.startHistoryConnectionSearch(byName); },
         keywordProjector("", false), "startAutoSearch(false)", "", asked, false},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        make();
        ASSERT_EQ(row.start(*useCase), 0);
        EXPECT_THAT(gateway->calls, ElementsAre(row.search));
        EXPECT_EQ(useCase->attempt().isManualSearch, row.manual);
        find({row.found});
        EXPECT_EQ(gateway->connects(), row.connect.empty() ? std::vector<std::string>{}
                                                           : std::vector<std::string>{row.connect});
        EXPECT_EQ(events, row.event.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.event});

        // A failed connect takes the method's input; a later search end has
        // nothing left to match.
        handlers.failed(ConnectFailedReason::other, 0);
        events.clear();
        find({row.found});
        EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.connectionFailed, " + TextOf(row.manual) +
                                        ", ConnectFailedStatusGA.internal]"));
    }
}

TEST_F(EngineUseCaseTest, ANewAttemptStartsFromAFreshRecord)
{
    // An attempt through the access point with the remembered pass phrase,
    // connected, asked to cancel: it leaves something in almost every field.
    auto leaveAnAttemptBehind = [this] {
        PjInfo projector = Projector(3, "PJ-AP", "xyz", false, true);
        ssidHistory->known.insert(projector.ssid);
        useCase->startConnectionCodeSearch(Code("PJ-AP", "34", true));
        find({projector});
        EXPECT_EQ(Wait(useCase->connectToSimpleAP(projector, ConnectPreSearchInfo{ConnectMode::easy, "typed", true},
                                                  true)),
                  0);
        // "00034" matches the 6-digit code built with salt "34", so the search inside the access
        // point connects.
        projector.randomData = "00034";
        find({projector});
        useCase->setRestrictionDialogShown(true);
        // Idle engine, so the cancel leaves the attempt marked canceled instead of stopping a
        // search.
        gateway->searching = false;
        useCase->cancelConnect();
        const ConnectionAttempt& left = useCase->attempt();
        EXPECT_TRUE(left.targetProjector && left.passPhraseRetryProjector && left.isPassPhraseRetry &&
                    left.isAccessPointPending && left.isPreSearchDone && left.isWriteSSIDHistory &&
                    left.isCanceled && left.isRestrictionDialogShown && !left.foundProjectors.empty())
            << "the first attempt did not leave its state behind";
    };
    ConnectionHistoryInfo entry;
    entry.pjName = "PJ-H";
    entry.ipAddress = "192.0.2.44";
    entry.isConnectedManual = true;
    struct Row {
        std::string name;
        std::function<int(QuorvUtilsUseCase&)> start;
        ConnectionAttempt expected;
    };
    // Each expected record is default-built, and only the method, its input and the manual flag
    // are set below. Any other field left over from the first attempt makes the comparison fail.
    std::vector<Row> table{
        {"code", [](QuorvUtilsUseCase& u) { return u.startConnectionCodeSearch("1234"); }, {}},
        {"address", [](QuorvUtilsUseCase& u) { return u.startIPAddressConnectionSearch("192.0.2.43"); }, {}},
        {"history row", [&](QuorvUtilsUseCase& u) { return u.startHistoryConnectionSearch(entry); }, {}},
    };
    table[0].expected.connectionMethod = ConnectionMethod::connectionCode;
    table[0].expected.typedConnectionCode = "1234";
    table[0].expected.isManualSearch = true;
    table[1].expected.connectionMethod = ConnectionMethod::ipAddress;
    table[1].expected.searchIpAddress = "192.0.2.43";
    table[1].expected.isManualSearch = true;
    table[2].expected.connectionMethod = ConnectionMethod::history;
    table[2].expected.searchHistoryInfo = entry;
    table[2].expected.isManualSearch = true;
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        make();
        leaveAnAttemptBehind();
        ASSERT_EQ(row.start(*useCase), 0);
        // Whole records compare: a field added later is covered as well.
        EXPECT_TRUE(useCase->attempt() == row.expected);
    }
}

TEST_F(EngineUseCaseTest, WhatAnAttemptLeavesDoesNotSteerTheNextOne)
{
    PjInfo accessPoint = Projector(3, "PJ-AP", "xyz", false, true);
    PjInfo byAddress = Projector(5, "PJ-N", "", true, false);
    struct Row {
        std::string name;
        std::function<void()> firstAttempt;
        std::function<void()> nextSearchEnd;
        std::vector<std::string> nextEvents;
        std::vector<std::string> nextConnects;
    };
    const std::vector<Row> table{
        {"a cancel in the pass-phrase question, while nothing runs in the engine",
         [&] {
             useCase->startConnectionCodeSearch(Code("PJ-AP", "34", true));
             find({accessPoint}); // asks for the pass phrase
             // Cancels while the pass phrase question is open and no search runs. The next address
             // search must still connect normally.
             gateway->searching = false;
             useCase->cancelConnect();
         },
         [&] { find({byAddress}); }, {}, {"startConnect(5, ConnectMode.manual, TQLS User, , false)"}},
        {"a remembered pass phrase that worked",
         [&] {
             ssidHistory->known.insert(accessPoint.ssid);
             useCase->startConnectionCodeSearch(Code("PJ-AP", "34", true));
             find({accessPoint});
             PjInfo inside = accessPoint;
             inside.randomData = "00034";
             find({inside});
             // The connect through the remembered pass phrase completes and disconnects. The next
             // search's interface error must give only wifiChangeFailed, with no retry or pass
             // phrase question carried over.
             handlers.connected();
             handlers.disconnected(DisconnectReason::none);
         },
         [&] { find({}, SearchResult::errorNicNotFound); }, {"[ConnectionViewStatus.wifiChangeFailed]"}, {}},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        make();
        row.firstAttempt();
        events.clear();
        gateway->calls.clear();
        ASSERT_EQ(useCase->startIPAddressConnectionSearch(byAddress.ipAddress), 0);
        row.nextSearchEnd();
        EXPECT_EQ(events, row.nextEvents);
        EXPECT_EQ(gateway->connects(), row.nextConnects);
    }
}

TEST_F(EngineUseCaseTest, AConnectCancelledThroughTheAccessPointLeavesIt)
{
    PjInfo projector = Projector(3, "PJ-AP", "xyz", false, true);
    ssidHistory->known.insert(projector.ssid);
    useCase->startConnectionCodeSearch(Code("PJ-AP", "34", true));
    // The remembered SSID starts the pre-search. The second find, with matching random data, is
    // the search inside the access point, which connects in easy mode.
    find({projector});
    projector.randomData = "00034";
    find({projector});
    ASSERT_EQ(gateway->connects().back(), "startConnect(3, ConnectMode.easy, TQLS User, , false)");
    gateway->searching = false;
    useCase->cancelConnect();
    // A connect that arrives after the cancel is disconnected. Its disconnect leaves the access
    // point as the last call and clears the pending flag.
    handlers.connected();
    handlers.disconnected(DisconnectReason::none);
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.canceled]"));
    EXPECT_EQ(gateway->calls.back(), "disconnectWLAN()");
    EXPECT_FALSE(useCase->attempt().isAccessPointPending);
}

TEST_F(EngineUseCaseTest, CancelWhileWaitingForOptionsStillSuppressesSharing)
{
    // The cancel comes before `startConnect`, and sharing is enabled in the options. The connect
    // still goes out, with its cancel flag true, as the last call.
    options->option.isConnectAndProjection = true;
    useCase->cancelConnect();
    Wait(useCase->startConnect(Projector(1, "PJ", "", true, false)));
    EXPECT_EQ(gateway->calls.back(), "startConnect(1, ConnectMode.manual, TQLS User, , true)");
}

TEST_F(EngineUseCaseTest, AccessPointWithRememberedSsidRetriesOnce)
{
    PjInfo projector = Projector(3, "PJ-AP", "xyz", false, true);
    ssidHistory->known.insert(projector.ssid);
    useCase->startConnectionCodeSearch(Code("PJ-AP", "34", true));
    find({projector});
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnectPreSearch(3, \"\", false)"));
    EXPECT_TRUE(useCase->attempt().isAccessPointPending);
    EXPECT_TRUE(useCase->attempt().isPreSearchDone);
    EXPECT_TRUE(useCase->attempt().isPassPhraseRetry);

    // The first SSID change error after a pre-search with the remembered SSID asks for the pass
    // phrase. The second one gives wifiChangeFailed, so the retry happens only once.
    handlers.searchEnded(SearchResult::errorChangeSSID);
    lumora::test::DrainEventsForUseCase();
    handlers.searchEnded(SearchResult::errorChangeSSID);
    lumora::test::DrainEventsForUseCase();
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.showPassPhraseInput, PjInfo(id: 3)]",
                                    "[ConnectionViewStatus.wifiChangeFailed]"));

    // The user's pass phrase; once connected, the SSID joins the history and
    // the disconnect leaves the access point.
    events.clear();
    // The user's pass phrase. `isWriteSSIDHistory` stays set until the connect completes.
    EXPECT_EQ(Wait(useCase->connectToSimpleAP(projector, ConnectPreSearchInfo{ConnectMode::easy, "secret", true}, true)), 0);
    EXPECT_TRUE(useCase->attempt().isWriteSSIDHistory);
    PjInfo inside = projector;
    inside.pjStatus = PjStatus::standby;
    inside.randomData = "00034";
    handlers.found(inside);
    handlers.searchEnded(SearchResult::success);
    lumora::test::DrainEventsForUseCase();
    EXPECT_EQ(gateway->connects().back(), "startConnect(3, ConnectMode.easy, TQLS User, , false)");
    handlers.connected();
    lumora::test::DrainEventsForUseCase();
    // The SSID is stored only once `connected` has run, and the flag is cleared then.
    EXPECT_THAT(ssidHistory->added, ElementsAre("DIRECT-3"));
    EXPECT_FALSE(useCase->attempt().isWriteSSIDHistory);
    handlers.disconnected(DisconnectReason::pjPowerOff);
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.connected, PjInfo(id: 3)]",
                                    "[ConnectionViewStatus.disconnected]"));
    // A disconnect from inside the access point leaves the access point and passes the reason
    // (pjPowerOff here) to the reason listener.
    EXPECT_EQ(gateway->calls.back(), "disconnectWLAN()");
    EXPECT_THAT(reasons, ElementsAre(DisconnectReason::pjPowerOff));
}

TEST_F(EngineUseCaseTest, AccessPointRulesAndRestrictionQuestion)
{
    PjInfo open = Projector(4, "PJ-O", "", false, true);
    open.securityType = SecurityType::none;
    // A projector without security cannot go through `connectToSimpleAP`, which returns -1.
    EXPECT_EQ(Wait(useCase->connectToSimpleAP(open)), -1);

    // With the "don't show" flag off, `startConnect` raises the restriction dialog and returns 0
    // without touching the engine.
    restriction->notShow = false;
    EXPECT_EQ(Wait(useCase->startConnect(open)), 0);
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.showConnectionRestrictionDialog, PjInfo(id: 4)]"));
    useCase->setRestrictionDialogShown(true);
    // After the dialog the access point step is pending, but the connect fails with -1 and no
    // engine call is made.
    EXPECT_EQ(Wait(useCase->startConnect(open)), -1) << "no pass phrase to join with";
    EXPECT_TRUE(useCase->attempt().isAccessPointPending);
    EXPECT_THAT(gateway->connects(), IsEmpty());
}

TEST_F(EngineUseCaseTest, AccessPointStepWaitsForTheSsidHistoryDriver)
{
    Completion<bool> created;
    // The factory does not finish until `created` is completed, so the access point step cannot
    // look up the SSID history before then.
    make([&, created]() -> Task<std::shared_ptr<SSIDHistoryGatewayIF>> {
        co_await created;
        std::shared_ptr<SSIDHistoryGatewayIF> made = ssidHistory;
        co_return made;
    });
    PjInfo projector = Projector(5, "PJ-W", "", false, true);
    ssidHistory->known.insert(projector.ssid);
    bool finished = false;
    int result = -9;
    // A named closure: the coroutine frame refers to it while it waits.
    auto body = [&]() -> Task<void> {
        result = co_await useCase->connectToSimpleAP(projector);
        finished = true;
    };
    // `step` holds the task. Finishing only after the completion shows the step waits for the
    // history driver.
    auto step = body();
    lumora::test::DrainEventsForUseCase();
    EXPECT_FALSE(finished);
    EXPECT_THAT(gateway->connects(), IsEmpty());
    // Completing a copy of `created` resumes the waiting factory. The test relies on copies
    // sharing one completion state.
    Completion<bool>(created).complete(true);
    lumora::test::DrainEventsForUseCase();
    EXPECT_TRUE(finished);
    EXPECT_EQ(result, 0);
    EXPECT_THAT(gateway->connects(), ElementsAre("startConnectPreSearch(5, \"\", false)"));
}

TEST_F(EngineUseCaseTest, InitializeAndReleaseWithTheExclusiveKey)
{
    // Releasing before any initialization returns -1.
    EXPECT_EQ(Wait(useCase->uninitialize()), -1);
    checkOtherApp->otherHolds = true;
    // When another app holds the exclusive key, `initialize` returns -3 without calling the
    // engine.
    EXPECT_EQ(Wait(useCase->initialize("en")), -3);
    EXPECT_THAT(gateway->calls, IsEmpty());
    checkOtherApp->otherHolds = false;
    gateway->results["initialize"] = -2;
    EXPECT_EQ(Wait(useCase->initialize("en")), -2);
    EXPECT_FALSE(useCase->isInitialized());
    // A positive engine result still counts as initialized and is returned as is. The key is set
    // only after this success, and released on `uninitialize`.
    gateway->results["initialize"] = 2;
    EXPECT_EQ(Wait(useCase->initialize("en")), 2);
    EXPECT_TRUE(useCase->isInitialized());
    EXPECT_EQ(Wait(useCase->uninitialize()), 0);
    EXPECT_THAT(checkOtherApp->calls, ElementsAre("check", "check", "check", "set", "remove"));
    EXPECT_THAT(gateway->calls, ElementsAre("initialize(en)", "initialize(en)", "uninitialize()"));
    // The question callback must not be called: the setting succeeds without asking.
    EXPECT_EQ(Wait(useCase->setFirewallSetting([]() -> Task<bool> { ADD_FAILURE() << "asked"; co_return true; })),
              FirewallSettingResult::success);
    // The engine's sleep notice reaches the callback passed to the use case's constructor.
    handlers.sleep();
    EXPECT_EQ(sleeps, 1);
}

TEST_F(EngineUseCaseTest, ConnectFailedReasonsBecomeEvents)
{
    // Each engine failure reason maps to one event. An illegal keyword becomes keywordError; every
    // other reason becomes connectionFailed with the matching GA status. The manual flag is true
    // because an address search found the target.
    const std::vector<std::pair<ConnectFailedReason, std::string>> cases{
        {ConnectFailedReason::versionError, "connectionFailed, true, ConnectFailedStatusGA.versionError"},
        {ConnectFailedReason::illegalKeyword, "keywordError, true"},
        {ConnectFailedReason::wifiChangeFailed, "connectionFailed, true, ConnectFailedStatusGA.wifiChangeFailed"},
        {ConnectFailedReason::wifiChangeCanceled, "connectionFailed, true, ConnectFailedStatusGA.wifiChangeCanceled"},
        {ConnectFailedReason::searchFailed, "connectionFailed, true, ConnectFailedStatusGA.searchFailed"},
        {ConnectFailedReason::searchFailedWhenWirelessManualMode,
         "connectionFailed, true, ConnectFailedStatusGA.searchFailedWhenWirelessManualMode"},
        {ConnectFailedReason::linkupErrorAfterWiFiChanged,
         "connectionFailed, true, ConnectFailedStatusGA.linkupErrorAfterWiFiChanged"},
        {ConnectFailedReason::other, "connectionFailed, true, ConnectFailedStatusGA.other"},
    };
    for (const auto& [reason, event] : cases) {
        make();
        useCase->startIPAddressConnectionSearch("192.0.2.21");
        find({Projector(1, "PJ", "", true, false)});
        handlers.failed(reason, -401);
        EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus." + event + "]"));
        // After a failure, both the target and the searched address are cleared, so a later search
        // end has nothing to match.
        EXPECT_FALSE(useCase->attempt().targetProjector.has_value());
        EXPECT_FALSE(useCase->attempt().searchIpAddress.has_value());
    }
    make();
    // With no target, the manual flag in the event is false.
    handlers.failed(ConnectFailedReason::other, 0); // no target: manual flag false
    EXPECT_THAT(events, ElementsAre("[ConnectionViewStatus.connectionFailed, false, ConnectFailedStatusGA.other]"));
    useCase->removeCallbackManageConnectionView();
    useCase->removeCallbackDisconnectReasonDialog();
    // Once both listeners are removed, a disconnect produces neither an event nor a reason.
    handlers.disconnected(DisconnectReason::networkError);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_THAT(reasons, IsEmpty());
}

} // namespace

// The application's connection manager over the real engine library of this
// build reaches a projector through the projector's own access point by a
// six-digit connection code. The computer's Wi-Fi radio is NetworkManager:
// python-dbusmock's (tests/peers/networkmanager_mock.py) on a private bus of
// this test, reached as the system bus through DBUS_SYSTEM_BUS_ADDRESS.
//
// The projector (the harness's peers in the projector namespace) announces
// itself in the name of a protected access point. Its search side is silent
// until the computer has joined that access point, as a projector is out of
// reach from the computer's own network; then it answers with the random
// data of the typed code's salt. The Wi-Fi interface the engine sees is the
// harness's link to the projector namespace, on the network NetworkManager
// has active, with the projector as its router while the projector's access
// point is joined. Nothing reaches the machine's own network: the program
// runs inside the harness's PC namespace.
#include <QWidget>
#include <arpa/inet.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <unistd.h>

#include "AppLocalizations.h"
#include "Engine/Mac/CommonMac_Foundation/CKeyChainWrapper.h"
#include "Engine/Mac/NetworkManager/CNICManagerMac.h"
#include "Engine/Mac/NetworkManager/CNetworkManager.h"
#include "Engine/common/RapidStartSsid.h"
#include "Platform/Keychain/Keychain.h"
#include "Platform/Network/NetworkManagerWifi.h"
#include "Platform/Network/NetworkServiceStore.h"
#include "app/qor_app/Model/Driver/SSIDHistoryIODriver.h"
#include "app/qor_app/UI/State/ConnectionStates.h"
#include "app/qor_app/UI/ViewModel/ConnectionManager.h"
#include "real_engine/RealEngineHosts.h"
#include "support/AppTestEnvironment.h"
#include "support/Fakes.h"
#include "support/PeerProcess.h"
#include "support/SecretForms.h"
#include "support/NetworkManagerMockArgument.h"

namespace {

using namespace lumora::app;
using namespace std::chrono_literals;
using lumora::test::PeerProcess;
using lumora::test::RunEventsUntil;
using lumora::test::ScopedEnv;

constexpr char kTypedPassPhrase[] = "Board-Room-7731";
constexpr char kSalt[] = "34";
constexpr char kAccessPoints[] = "/org/freedesktop/NetworkManager/AccessPoint/";
// The harness's projector: its unique information (the access point's name
// carries the device half) and its address.
const uint8_t kPeerUnique[6] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
constexpr char kPcAddress[] = "192.0.2.1";

// The access-point name a projector of that name announces itself in.
std::string ProjectorSsid(const std::string& name)
{
    char out[33] = {};
    uint32_t length = 0;
    EXPECT_EQ(rs_pub_create_rapid_start_ssid_r_v20(reinterpret_cast<const uint8_t*>(name.data()),
                                                   static_cast<uint32_t>(name.size()), kPeerUnique, false, out, &length),
              0u);
    return std::string(out, length);
}

// The six-digit code a projector of that name shows with that salt, from the
// independent computation of tests/peers/connection_code.py.
std::string SixDigitCode(const std::string& name, const std::string& salt)
{
    const char* python = getenv("LUMORA_PYTHON");
    const std::string command = std::string(python && *python ? python : "python3") + " " LUMORA_PEERS_DIR
                                "/connection_code.py " LUMORA_SOURCE_DIR "/app/qor_app/Entity/ConnectionCodeConstants.h";
    lumora::test::TempDir folder;
    const std::string input = (folder.path() / "input.txt").string();
    std::ofstream(input) << name << '\t' << salt << "\t1\n";
    FILE* pipe = popen((command + " < " + input).c_str(), "r");
    if (!pipe)
        return {};
    char line[64] = {};
    const bool read = fgets(line, sizeof line, pipe) != nullptr;
    pclose(pipe);
    std::string code = read ? line : "";
    while (!code.empty() && (code.back() == '\n' || code.back() == '\r'))
        code.pop_back();
    return code;
}

// The name of this namespace's interface with the computer's address.
std::string InterfaceWithAddress(const std::string& address)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return {};
    std::string name;
    for (ifaddrs* entry = list; entry && name.empty(); entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        if (address == text)
            name = entry->ifa_name;
    }
    freeifaddrs(list);
    return name;
}

// The Wi-Fi interface as the kernel reports it on a machine NetworkManager
// runs: the harness's link, joined to the network NetworkManager has active
// (asked at each read), whose router is the projector while its access
// point is joined.
class WifiInterfaceStore final : public lumora::platform::NetworkServiceStore {
public:
    WifiInterfaceStore(std::string interfaceName, std::string projectorSsid, std::string projectorAddress)
        : m_interfaceName(std::move(interfaceName)), m_projectorSsid(std::move(projectorSsid)),
          m_projectorAddress(std::move(projectorAddress))
    {
    }

    std::vector<lumora::platform::NetworkService> CopyServices() override
    {
        lumora::platform::NetworkService service;
        service.serviceId = service.deviceName = service.userDefinedName = service.interfaceName = m_interfaceName;
        service.wifiHardware = true;
        service.addresses = {kPcAddress};
        service.subnetMasks = {"255.255.255.0"};
        service.broadcastAddresses = {"192.0.2.255"};
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_wifi)
            m_wifi = m_radio.OpenDefaultInterface();
        if (m_wifi)
            service.ssid = m_wifi->AssociatedSsid().value_or("");
        if (service.ssid == m_projectorSsid)
            service.router = m_projectorAddress;
        return {service};
    }

private:
    static lumora::platform::NetworkManagerWifiOptions Quiet()
    {
        lumora::platform::NetworkManagerWifiOptions options;
        options.log = [](const std::string&) {};
        return options;
    }

    const std::string m_interfaceName;
    const std::string m_projectorSsid;
    const std::string m_projectorAddress;
    std::mutex m_mutex;
    lumora::platform::NetworkManagerWifiRadio m_radio{Quiet()};
    std::unique_ptr<lumora::platform::WifiInterface> m_wifi;
};

// While it lives, the engine's network manager makes its NIC manager on the
// store above (the radio stays the system's: NetworkManager).
class NICManagersOnStore {
public:
    explicit NICManagersOnStore(lumora::platform::NetworkServiceStore* store)
    {
        m_before = CNetworkManager::InstallNICManagerFactoryForTesting([store](int) -> CNICManager* {
            auto* manager = new CNICManagerMac();
            manager->UseServiceStoreForTesting(store);
            return manager;
        });
    }
    ~NICManagersOnStore() { CNetworkManager::InstallNICManagerFactoryForTesting(std::move(m_before)); }
    NICManagersOnStore(const NICManagersOnStore&) = delete;
    NICManagersOnStore& operator=(const NICManagersOnStore&) = delete;

private:
    NICManagerFactory m_before;
};

// The harness's projector search side, through its command pipe.
class ProjectorSearchSide {
public:
    explicit ProjectorSearchSide(const std::string& folder) : m_pipe(open((folder + "/search.in").c_str(), O_WRONLY)) {}
    ~ProjectorSearchSide()
    {
        if (m_pipe >= 0)
            close(m_pipe);
    }
    bool send(const std::string& line)
    {
        const std::string text = line + "\n";
        return m_pipe >= 0 && write(m_pipe, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

private:
    int m_pipe;
};

class NobodyElse : public CheckOtherAppRunningMacIF {
public:
    Task<bool> check() override { co_return false; }
    Task<void> set() override { co_return; }
    Task<void> remove() override { co_return; }
};

// The dialogs a person answers. The restriction question is answered with
// OK; the pass-phrase dialog is held open until the test answers it, as the
// dialog stays open while its attempt runs.
class PersonAtTheDialogs : public DialogService {
public:
    std::vector<std::string> shown;
    std::vector<PjInfo> passPhraseRequests;
    std::optional<Completion<int>> passPhraseDialog;

    Task<int> showPassPhraseDialog(QWidget*, PjInfoPtr pjInfo) override
    {
        shown.push_back("passPhrase");
        passPhraseRequests.push_back(*pjInfo);
        Completion<int> closed;
        passPhraseDialog = closed;
        const int result = co_await closed;
        co_return result;
    }
    Task<int> showKeyWordDialog(QWidget*, PjInfoPtr) override
    {
        shown.push_back("keyword");
        co_return -1;
    }
    Task<int> showSameConnectionCodeListDialog(QWidget*, std::vector<PjInfoPtr>) override
    {
        shown.push_back("sameCode");
        co_return -1;
    }
    Task<bool> showConnectionRestrictionDialog(QWidget*, Logger) override
    {
        shown.push_back("restriction");
        co_return true;
    }
    Task<bool> showNotificationDialogOneButton(QWidget*, DialogType, std::string text, std::optional<bool>) override
    {
        shown.push_back("notice: " + text);
        co_return true;
    }
    Task<bool> showNotificationDialogTwoButton(QWidget*, std::string question, std::string, std::string) override
    {
        shown.push_back("question: " + question);
        co_return false;
    }
    Task<void> showInternalErrorNotificationDialog(QWidget*, ErrorCode code) override
    {
        shown.push_back("internalError: " + TextOf(code));
        co_return;
    }
    Task<void> showSatisfactionDialog(QWidget*, Logger) override
    {
        shown.push_back("satisfaction");
        co_return;
    }
    std::string all() const
    {
        std::string text;
        for (const auto& entry : shown)
            text += entry + " | ";
        return text;
    }
};

class NoReception : public GetQdf2UseCaseIF {
public:
    Task<void> init(std::string) override { co_return; }
    void registerCallbacks(GetQdf2Callbacks) override {}
    Task<void> startPolling() override { co_return; }
    void endPolling() override {}
    void cancelPolling() override {}
    Task<void> waitUntilEnd(bool) override { co_return; }
    Task<bool> setFolderPath(std::string) override { co_return true; }
};

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

TEST(AccessPointRealEngine, SixDigitCodeJoinsTheProjectorsAccessPointWithTheTypedPassPhraseAndReturns)
{
    LUMORA_REQUIRE_REAL_ENGINE_HOSTS(hosts);
    const std::string wifiName = InterfaceWithAddress(kPcAddress);
    ASSERT_FALSE(wifiName.empty()) << "the harness's link has no address " << kPcAddress;
    lumora::test::AppTestEnvironment env;
    lumora::test::RealEngineBundle bundle;
    lumora::test::LogCapture log;
    lumora::platform::MemoryKeychain keychain;
    lumora::platform::InstallKeychainForTesting(&keychain);
    struct Restore {
        ~Restore() { lumora::platform::InstallKeychainForTesting(nullptr); }
    } restore;

    // The radio: a saved network the computer is on, and the projector's
    // protected access point, which takes the projector's pass phrase.
    PeerProcess mock("networkmanager_mock.py", {"--max-seconds", "300"});
    mock.waitReady(30s);
    const std::optional<std::string> address = mock.ready().value("address");
    ASSERT_TRUE(address) << mock.ready().line();
    ScopedEnv systemBus("DBUS_SYSTEM_BUS_ADDRESS", address->c_str());
    auto command = [&](const std::string& line) {
        mock.writeLine(line);
        return mock.readLine(20s).value_or("(no answer)");
    };
    ASSERT_EQ(command("WIFI " + wifiName + " " + wifiName).rfind("OK ", 0), 0u);
    const std::string device = "/org/freedesktop/NetworkManager/Devices/" + wifiName;
    ASSERT_EQ(command("AP " + wifiName + " home " + lumora::test::MockArgument("Home") + " 80 1 0 392 2"),
              "OK " + std::string(kAccessPoints) + "home");
    const std::string saved = command("SAVED " + wifiName + " Home home");
    ASSERT_EQ(saved.rfind("OK ", 0), 0u) << saved;
    const std::string savedConnection = saved.substr(3, saved.find(' ', 3) - 3);
    const std::string projectorSsid = ProjectorSsid(hosts.peerName);
    ASSERT_EQ(command("AP " + wifiName + " projector " + lumora::test::MockArgument(projectorSsid) + " 90 1 0 392 2"),
              "OK " + std::string(kAccessPoints) + "projector");
    ASSERT_EQ(command("PSK projector " + lumora::test::MockArgument(kTypedPassPhrase)), "OK");

    // The projector is out of reach until its access point is joined.
    ProjectorSearchSide searchSide(hosts.folder);
    ASSERT_TRUE(searchSide.send("scenario " + hosts.peerName + " {\"silent\": true}"));

    WifiInterfaceStore store(wifiName, projectorSsid, hosts.peerAddress);
    NICManagersOnStore nicManagers(&store);

    QWidget window;
    ProviderContainer states;
    auto dialogs = std::make_shared<PersonAtTheDialogs>();
    auto settings = std::make_shared<lumora::test::FakeSettingViewManager>();
    settings->option.isConnectAndProjection = true;
    std::unique_ptr<QuorvUtilsUseCase> useCase;
    ConnectionManagerDependencies dependencies;
    dependencies.useCase = [&](std::function<void()> disconnect) -> QuorvUtilsUseCase& {
        // The SSID history and the restriction question's preference are
        // the application's own, in this test's folders.
        QuorvUtilsUseCaseCollaborators collaborators;
        collaborators.checkOtherAppRunningMac = std::make_shared<NobodyElse>();
        collaborators.appOptions = std::make_shared<lumora::test::SettingsOptions>(settings);
        useCase = std::make_unique<QuorvUtilsUseCase>(std::move(disconnect), collaborators);
        return *useCase;
    };
    dependencies.dialogs = dialogs;
    dependencies.tray = std::make_shared<lumora::test::FakeSystemTrayManager>();
    dependencies.getQdf2 = std::make_shared<NoReception>();
    dependencies.settings = settings;
    int quits = 0;
    dependencies.quitApplication = [&]() { ++quits; };
    auto manager = std::make_unique<ConnectionManager>(&window, states, Logger("ConnectionManager"), dependencies);
    auto connection = [&]() { return states.notifier(connectionStateProvider).state(); };
    // Whether the use case reported that view status to the manager.
    auto sent = [&](const std::string& status) {
        for (const auto& record : log.records())
            if (record.message.rfind("send [ConnectionViewStatus." + status, 0) == 0)
                return true;
        return false;
    };
    auto events = [&]() {
        std::string text;
        for (const auto& record : log.records())
            if (record.message.rfind("send [", 0) == 0)
                text += record.message.substr(5) + " ";
        return text;
    };

    // The engine is released however the test ends: its threads must not
    // outlive the program's objects.
    struct ReleaseEngine {
        std::unique_ptr<QuorvUtilsUseCase>& useCase;
        ~ReleaseEngine()
        {
            if (useCase && useCase->isInitialized())
                lumora::test::Wait(useCase->uninitialize());
        }
    } releaseEngine{useCase};
    lumora::test::Wait(manager->connectionManagerInitialize());
    lumora::test::Wait(manager->initialize());
    ASSERT_TRUE(useCase && useCase->isInitialized()) << dialogs->all();
    EXPECT_EQ(quits, 0);

    const std::string code = SixDigitCode(hosts.peerName, kSalt);
    ASSERT_EQ(code.size(), 6u) << code;
    lumora::test::Wait(manager->startConnectionCodeSearch(code));

    // Found by its access point's name only: first the question whether to
    // leave the current Wi-Fi network, then the pass phrase.
    ASSERT_TRUE(RunEventsUntil([&] {
        return dialogs->passPhraseDialog.has_value() || sent("pjNotFound") || sent("connectionCodeSearchFailed") ||
               sent("connectionFailed");
    })) << "events: " << events() << "\ndialogs: " << dialogs->all();
    ASSERT_TRUE(dialogs->passPhraseDialog.has_value()) << "events: " << events() << "\ndialogs: " << dialogs->all();
    ASSERT_GE(dialogs->shown.size(), 2u);
    EXPECT_EQ(dialogs->shown[0], "restriction") << dialogs->all();
    EXPECT_EQ(dialogs->shown[1], "passPhrase") << dialogs->all();
    const auto texts = qor_app::lookupAppLocalizations(qor_app::AppLocale(QStringLiteral("en")));
    EXPECT_EQ(texts->lzdMsgConnectDirectly().toStdString(),
              "Connect to the projector directly.\nThe current Wi-Fi network will be disconnected. Continue connecting?");
    const PjInfo requested = dialogs->passPhraseRequests.front();
    EXPECT_EQ(requested.name, hosts.peerName);
    EXPECT_EQ(requested.ssid, projectorSsid);
    EXPECT_TRUE(requested.isFindEasyMode);
    EXPECT_FALSE(requested.isFindManualMode);
    EXPECT_EQ(requested.securityType, SecurityType::needPassphrase);
    EXPECT_EQ(command("CALLS AddAndActivateConnection2"), "CALLS 0") << "nothing joined before the pass phrase";

    // Inside its access point's network the projector answers, with the
    // random data of the code's salt.
    ASSERT_TRUE(searchSide.send("set " + hosts.peerName + " random \"" + lumora::test::MockArgument(std::string("000") + kSalt) + "\""));
    ASSERT_TRUE(searchSide.send("scenario " + hosts.peerName + " {}"));

    // The person types the pass phrase and keeps the box ticked (the SSID
    // goes into the history once connected).
    auto attempt = manager->startSimpleAPConnect(std::make_shared<const PjInfo>(requested), kTypedPassPhrase, true);
    ASSERT_TRUE(RunEventsUntil([&] {
        return connection().is<connection_state::Connected>() || sent("connectionFailed") ||
               sent("wifiChangeFailed") || sent("connectionCodeSearchFailed");
    })) << "events: " << events() << "\n" << command("STATE");
    ASSERT_TRUE(connection().is<connection_state::Connected>()) << "events: " << events() << "\n" << command("STATE");
    EXPECT_EQ(lumora::test::Wait(std::move(attempt)), 0);
    dialogs->passPhraseDialog->complete(0);
    EXPECT_EQ(command("LASTJOIN"), "LASTJOIN persist=volatile device=" + device + " specific=" + kAccessPoints +
                                       "projector ssid=" + lumora::test::MockArgument(projectorSsid) +
                                       " mode=infrastructure autoconnect=0 keymgmt=wpa-psk psk=" + lumora::test::MockArgument(kTypedPassPhrase));

    // The engine keeps the typed pass phrase for that network, and the
    // application remembers the network's name: a later join of it asks
    // for no pass phrase.
    std::string kept;
    EXPECT_EQ(keychain.Find(kKeyChainService, projectorSsid, &kept), lumora::platform::kKeychainSuccess);
    EXPECT_TRUE(kept == kTypedPassPhrase) << "the kept pass phrase is not the typed one";
    const std::filesystem::path history = std::filesystem::path(env.root().path()) / "data";
    ASSERT_TRUE(RunEventsUntil([&] {
        std::error_code error;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(history, error))
            if (entry.path().filename() == SSIDHistoryIODriver::kFileName &&
                ReadFile(entry.path()).find(projectorSsid) != std::string::npos)
                return true;
        return false;
    })) << "no " << SSIDHistoryIODriver::kFileName << " with the access point's name below " << history;

    // The disconnect leaves the access point for the network from before.
    lumora::test::Wait(manager->disconnect());
    ASSERT_TRUE(RunEventsUntil([&] { return sent("disconnected"); })) << "events: " << events();
    auto nextAsk = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunEventsUntil([&] {
        // The radio's peer is asked twice a second, not at every turn.
        if (std::chrono::steady_clock::now() < nextAsk)
            return false;
        nextAsk = std::chrono::steady_clock::now() + 500ms;
        return command("LASTACTIVATE").find(savedConnection) != std::string::npos;
    })) << "events: " << events() << "\n" << command("STATE");
    EXPECT_EQ(command("LASTACTIVATE"),
              "LASTACTIVATE connection=" + savedConnection + " device=" + device + " specific=/");
    const std::string state = command("STATE");
    EXPECT_EQ(state.substr(state.find("connections=")), "connections=" + savedConnection + ":saved");

    EXPECT_EQ(dialogs->all(), "restriction | passPhrase | ");
    EXPECT_EQ(lumora::test::Wait(useCase->uninitialize()), 0);
    manager.reset();
    std::string logs;
    for (const auto& record : log.records())
        logs += record.message + "\n";
    EXPECT_EQ(lumora::test::FindSecret(logs, kTypedPassPhrase), "");
}

} // namespace

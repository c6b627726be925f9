// The log uploader against a local HTTPS server on 127.0.0.1 whose
// self-signed certificate only these tests trust.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "tests/Engine/common/RecordingLog.h"
#include "tests/support/Hex.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace {

using lumora::test::PeerProcess;
using lumora::test::RecordingLog;
using lumora::test::TempDir;
using namespace std::chrono_literals;

constexpr const char* kProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                           "all_proxy",  "ALL_PROXY",  "no_proxy",    "NO_PROXY"};

struct Request {
    std::string method, path, bodyHex;
    std::vector<std::pair<std::string, std::string>> headers;

    std::optional<std::string> Header(const std::string& name) const
    {
        for (const auto& [key, value] : headers)
            if (key == name)
                return value;
        return std::nullopt;
    }
};

std::optional<Request> ParseRequest(const std::string& line)
{
    std::istringstream in(line);
    std::string tag, headerText;
    Request request;
    if (!(in >> tag >> request.method >> request.path >> request.bodyHex) || tag != "REQUEST")
        return std::nullopt;
    if (request.bodyHex == "-")
        request.bodyHex.clear();
    std::getline(in, headerText);
    if (!headerText.empty() && headerText[0] == ' ')
        headerText.erase(0, 1);
    std::istringstream fields(headerText);
    std::string field;
    while (std::getline(fields, field, '|')) {
        size_t equals = field.find('=');
        if (equals != std::string::npos)
            request.headers.emplace_back(field.substr(0, equals), field.substr(equals + 1));
    }
    return request;
}

// The upload server peer and what it reports.
class UploadServer {
public:
    UploadServer(const TempDir& dir, std::vector<std::string> options)
    {
        options.insert(options.begin(), {"--dir", dir.path().string()});
        m_peer = std::make_unique<PeerProcess>("upload_server.py", options);
        m_peer->waitReady(30s);
        m_port = m_peer->port();
        m_certificate = m_peer->ready().value("certificate").value_or("");
    }

    std::string Host() const { return "127.0.0.1:" + std::to_string(m_port); }
    const std::string& Certificate() const { return m_certificate; }
    int Port() const { return m_port; }

    std::optional<Request> Next(std::chrono::milliseconds timeout = 20s)
    {
        while (std::optional<std::string> line = m_peer->readLine(timeout))
            if (std::optional<Request> request = ParseRequest(*line))
                return request;
        return std::nullopt;
    }

    void Release() { m_peer->writeLine("RELEASE"); }

private:
    std::unique_ptr<PeerProcess> m_peer;
    int m_port = 0;
    std::string m_certificate;
};

_HTTP_SEND_DATA_INFO Item(int32_t kind, int32_t subKind, int32_t flag, std::vector<uint8_t>* data)
{
    _HTTP_SEND_DATA_INFO item{};
    item.nKind = kind;
    item.nSubKind = subKind;
    item.nFlag = flag;
    item.pData = data ? data->data() : nullptr;
    item.nLength = data ? static_cast<int32_t>(data->size()) : 0;
    return item;
}

_HTTP_SETTING_INFO Settings(bool staging)
{
    _HTTP_SETTING_INFO settings{};
    settings.bStaging = staging;
    return settings;
}

std::vector<uint8_t> Pattern(size_t size, uint32_t seed)
{
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

class HttpUploaderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        for (const char* name : kProxyVariables)
            unsetenv(name);
    }

    HttpUploadSettings UploadSettings(const UploadServer& server, long idleSeconds = 10)
    {
        HttpUploadSettings settings;
        settings.serverHost = server.Host();
        settings.caFile = server.Certificate();
        settings.connectTimeoutMs = 10000;
        settings.idleTimeoutSeconds = idleSeconds;
        return settings;
    }

    // Waits (bounded) until the log has a line with the text.
    bool WaitForLog(const std::string& text, std::chrono::seconds bound = 20s)
    {
        return lumora::test::WaitUntil([&] { return m_log.Contains(text); }, bound);
    }

    TempDir m_dir;
    RecordingLog m_log{&g_pPrjControllerLog};
};

TEST_F(HttpUploaderTest, ItemsArriveInOrderWithExactPathsHeadersAndBodies)
{
    UploadServer server(m_dir, {});
    CHttpCommunicationMgr uploader;
    uploader.SetUploadSettings(UploadSettings(server));

    std::vector<uint8_t> status = lumora::test::FromHex("1f8b08000000000000034b4c4a0600c241243503000000");
    std::vector<uint8_t> event = {0x00, 0xff, 0x0d, 0x0a, 0x3d, 0x26, 0x00};
    std::vector<uint8_t> config = Pattern(100000, 7);
    std::vector<uint8_t> analytics = {'v', '=', '1'};
    std::vector<uint8_t> last = {'e', 'n', 'd'};
    const std::vector<uint8_t> statusSent = status;

    std::vector<_HTTP_SEND_DATA_INFO> items = {
        Item(0, 0, 1, &status),
        Item(0, 1, 1, &event),
        Item(0, 2, 1, &config),
        Item(0, 0, 1, nullptr), // empty body
        Item(0, 5, 1, &event),  // unknown sub-kind: logged and dropped
        Item(1, 0, 0, &analytics),
        Item(1, 0, 1, &analytics), // analytics are not sent
        Item(2, 0, 1, &event),     // other kinds: dropped
        Item(0, 2, 1, &last),
    };
    for (auto& item : items)
        ASSERT_TRUE(uploader.AddSendData(&item));
    status.assign(status.size(), 0xAA); // the queue holds its own copy

    _HTTP_SETTING_INFO settings = Settings(false);
    ASSERT_EQ(uploader.Start(&settings), 0);

    struct Expected {
        std::string path;
        std::vector<uint8_t> body;
    };
    const Expected expected[] = {
        {"/v1/firmware/status", statusSent}, {"/v1/firmware/event", event}, {"/v1/firmware/config", config},
        {"/v1/firmware/status", {}},         {"/v1/firmware/config", last},
    };
    for (const Expected& e : expected) {
        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request) << "waiting for " << e.path;
        EXPECT_EQ(request->method, "POST");
        EXPECT_EQ(request->path, e.path);
        EXPECT_TRUE(lumora::test::FromHex(request->bodyHex) == e.body) << e.path;
        EXPECT_EQ(request->Header("content-type"), "application/x-www-form-urlencoded");
        EXPECT_EQ(request->Header("content-encoding"), "gzip");
        EXPECT_EQ(request->Header("content-length"), std::to_string(e.body.size()));
        EXPECT_FALSE(request->Header("user-agent")) << "no user agent is sent";
        EXPECT_FALSE(request->Header("expect"));
    }
    EXPECT_TRUE(m_log.Contains("Unknown Data Kind..."));
    EXPECT_EQ(m_log.Count("UploadData Kind:"), items.size());
    EXPECT_FALSE(m_log.Contains("failed"));
    EXPECT_EQ(uploader.Stop(), 0);
    EXPECT_EQ(uploader.Stop(), -1);
    EXPECT_FALSE(server.Next(300ms)) << "nothing beyond the expected requests";
}

TEST_F(HttpUploaderTest, StagingAddressAndASecondStartKeepsTheFirstSettings)
{
    UploadServer server(m_dir, {});
    CHttpCommunicationMgr uploader;
    uploader.SetUploadSettings(UploadSettings(server));
    _HTTP_SETTING_INFO staging = Settings(true);
    _HTTP_SETTING_INFO production = Settings(false);
    ASSERT_EQ(uploader.Start(&staging), 0);
    ASSERT_EQ(uploader.Start(&production), 0);
    const std::string host = server.Host();
    EXPECT_EQ(uploader.ConnectFwUpdateServerURI(), L"https://" + std::wstring(host.begin(), host.end()) + L"/stg/");
    std::vector<uint8_t> body = {1, 2, 3};
    for (int subKind : {0, 1, 2}) {
        auto item = Item(0, subKind, 1, &body);
        ASSERT_TRUE(uploader.AddSendData(&item));
    }
    for (const char* path : {"/stg/firmware/status", "/stg/firmware/event", "/stg/firmware/config"}) {
        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, path);
    }
    EXPECT_EQ(uploader.Stop(), 0);
}

TEST_F(HttpUploaderTest, AnErrorStatusIsLoggedAndTheItemDropped)
{
    UploadServer server(m_dir, {"--status", "/v1/firmware/config=404", "--status", "/v1/firmware/event=500"});
    CHttpCommunicationMgr uploader;
    uploader.SetUploadSettings(UploadSettings(server));
    std::vector<uint8_t> body = {'x'};
    for (int subKind : {2, 1, 0}) {
        auto item = Item(0, subKind, 1, &body);
        ASSERT_TRUE(uploader.AddSendData(&item));
    }
    _HTTP_SETTING_INFO settings = Settings(false);
    ASSERT_EQ(uploader.Start(&settings), 0);
    for (const char* path : {"/v1/firmware/config", "/v1/firmware/event", "/v1/firmware/status"}) {
        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, path) << "each item once, no retry";
    }
    EXPECT_TRUE(WaitForLog("server answered 404"));
    EXPECT_TRUE(WaitForLog("server answered 500"));
    EXPECT_EQ(uploader.Stop(), 0);
    EXPECT_FALSE(m_log.Contains("server answered 200"));
    EXPECT_FALSE(server.Next(300ms));
}

// Stop while the thread is inside a request: the request ends on its own
// (answered late, or cut by the idle time-out), Stop returns after it, and
// the item queued behind it is kept for the next start.
TEST_F(HttpUploaderTest, StopDuringASlowRequest)
{
    struct Case {
        const char* name;
        std::vector<std::string> serverOptions;
        bool answered;
    };
    const Case cases[] = {
        {"late answer", {"--delay", "/v1/firmware/status=1.0"}, true},
        {"no answer until the idle time-out", {"--hold", "/v1/firmware/status"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        UploadServer server(dir, c.serverOptions);
        RecordingLog log(&g_pPrjControllerLog);
        CHttpCommunicationMgr uploader;
        uploader.SetUploadSettings(UploadSettings(server, 1));
        std::vector<uint8_t> slowBody = Pattern(65536, 3);
        std::vector<uint8_t> queuedBody = {'q'};
        auto slow = Item(0, 0, 1, &slowBody);
        auto queued = Item(0, 2, 1, &queuedBody);
        ASSERT_TRUE(uploader.AddSendData(&slow));
        ASSERT_TRUE(uploader.AddSendData(&queued));
        _HTTP_SETTING_INFO settings = Settings(false);
        ASSERT_EQ(uploader.Start(&settings), 0);

        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, "/v1/firmware/status");
        EXPECT_TRUE(lumora::test::FromHex(request->bodyHex) == slowBody) << "the whole request arrived";

        EXPECT_EQ(uploader.Stop(), 0);
        EXPECT_FALSE(uploader.IsRunThread());
        EXPECT_EQ(log.Contains("request failed"), !c.answered);
        server.Release();
        EXPECT_FALSE(server.Next(300ms)) << "the queued item is not sent after Stop";

        // Started again, the kept item goes out.
        ASSERT_EQ(uploader.Start(&settings), 0);
        request = server.Next();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->path, "/v1/firmware/config");
        EXPECT_EQ(request->bodyHex, "71");
        EXPECT_EQ(uploader.Stop(), 0);
    }
}

TEST_F(HttpUploaderTest, WithoutAUsableHostNothingIsSent)
{
    UploadServer server(m_dir, {});
    const char* hosts[] = {"", "bad host", "127.0.0.1/evil", "user@127.0.0.1", "127.0.0.1?x"};
    for (const char* host : hosts) {
        SCOPED_TRACE(host);
        RecordingLog log(&g_pPrjControllerLog);
        CHttpCommunicationMgr uploader;
        HttpUploadSettings settings = UploadSettings(server);
        settings.serverHost = host;
        uploader.SetUploadSettings(settings);
        EXPECT_EQ(uploader.ConnectFwUpdateServerURI(), L"");
        std::vector<uint8_t> body = {1};
        auto item = Item(0, 0, 1, &body);
        ASSERT_TRUE(uploader.AddSendData(&item));
        _HTTP_SETTING_INFO start = Settings(false);
        ASSERT_EQ(uploader.Start(&start), 0);
        EXPECT_TRUE(lumora::test::WaitUntil([&] { return log.Contains("no update server is set"); }, 30s));
        // Destroyed while running: the destructor stops the thread.
    }
    EXPECT_FALSE(server.Next(300ms));
}

TEST_F(HttpUploaderTest, AnUntrustedCertificateIsRefused)
{
    UploadServer server(m_dir, {});
    CHttpCommunicationMgr uploader;
    HttpUploadSettings settings = UploadSettings(server);
    settings.caFile.clear(); // the system's trust store does not know the server
    uploader.SetUploadSettings(settings);
    std::vector<uint8_t> body = {'s'};
    auto item = Item(0, 0, 1, &body);
    ASSERT_TRUE(uploader.AddSendData(&item));
    _HTTP_SETTING_INFO start = Settings(false);
    ASSERT_EQ(uploader.Start(&start), 0);
    EXPECT_TRUE(WaitForLog("request failed"));
    EXPECT_EQ(uploader.Stop(), 0);
    EXPECT_FALSE(server.Next(300ms)) << "no request reached the server";
}

TEST_F(HttpUploaderTest, RefusedItems)
{
    CHttpCommunicationMgr uploader;
    EXPECT_FALSE(uploader.AddSendData(nullptr));
    std::vector<uint8_t> body = {1};
    auto negative = Item(0, 0, 1, &body);
    negative.nLength = -1;
    EXPECT_FALSE(uploader.AddSendData(&negative));
    EXPECT_EQ(uploader.Stop(), -1);
    EXPECT_TRUE(m_log.Contains("!IsRunThread()"));
}

TEST_F(HttpUploaderTest, ProducersOnSeveralThreads)
{
    UploadServer server(m_dir, {});
    CHttpCommunicationMgr uploader;
    uploader.SetUploadSettings(UploadSettings(server));
    _HTTP_SETTING_INFO settings = Settings(false);
    ASSERT_EQ(uploader.Start(&settings), 0);
    constexpr int kProducers = 4;
    constexpr int kItemsEach = 4;
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&uploader, p] {
            for (int i = 0; i < kItemsEach; ++i) {
                std::vector<uint8_t> body = {static_cast<uint8_t>(p), static_cast<uint8_t>(i)};
                auto item = Item(0, 0, 1, &body);
                EXPECT_TRUE(uploader.AddSendData(&item));
            }
        });
    }
    for (auto& producer : producers)
        producer.join();
    std::map<int, int> nextOfProducer;
    for (int n = 0; n < kProducers * kItemsEach; ++n) {
        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request);
        std::vector<uint8_t> body = lumora::test::FromHex(request->bodyHex);
        ASSERT_EQ(body.size(), 2u);
        EXPECT_EQ(body[1], nextOfProducer[body[0]]++) << "each producer's items stay in order";
    }
    EXPECT_EQ(uploader.Stop(), 0);
}

TEST(HttpProxySetting, OnlyAnHttpsProxyWithHostAndPortIsUsed)
{
    struct Case {
        const char* setting;
        std::optional<std::string> proxy;
    };
    const Case cases[] = {
        {"http://proxy.example:3128", "http://proxy.example:3128"},
        {"proxy.example:8080/", "http://proxy.example:8080"},
        {"https://user:secret@10.0.0.1:3128", "http://10.0.0.1:3128"},
        {"http://[fd00::1]:3128", "http://[fd00::1]:3128"},
        {"proxy.example", std::nullopt},
        {"http://proxy.example:", std::nullopt},
        {":3128", std::nullopt},
        {"proxy.example:0", std::nullopt},
        {"proxy.example:65536", std::nullopt},
        {"proxy.example:80a", std::nullopt},
        {"pro xy:80", std::nullopt},
        {"[fd00::1]", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CHttpCommunicationMac::ProxyFromSetting(c.setting), c.proxy) << c.setting;
    EXPECT_EQ(CHttpCommunicationMac::ProxyFromSetting(nullptr), std::nullopt);
}

// A listening socket on 127.0.0.1 that records what its first client says.
class ProxyListener {
public:
    ProxyListener()
    {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_socket, 1);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~ProxyListener() { close(m_socket); }
    int Port() const { return m_port; }

    // The request head of the first client (bounded in time and size).
    std::string Accept()
    {
        pollfd waiting{m_socket, POLLIN, 0};
        if (poll(&waiting, 1, 20000) != 1)
            return {};
        int client = accept(m_socket, nullptr, nullptr);
        std::string head;
        char buffer[1024];
        pollfd reading{client, POLLIN, 0};
        while (head.find("\r\n\r\n") == std::string::npos && head.size() < 8192 && poll(&reading, 1, 5000) == 1) {
            ssize_t got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                break;
            head.append(buffer, static_cast<size_t>(got));
        }
        close(client); // the tunnel is refused
        return head;
    }

private:
    int m_socket = -1;
    int m_port = 0;
};

TEST_F(HttpUploaderTest, ProxyFromTheEnvironment)
{
    UploadServer server(m_dir, {});
    std::vector<uint8_t> body = {'p'};
    _HTTP_SETTING_INFO settings = Settings(false);
    {
        // No port: no proxy at all, and other proxy variables are not honoured.
        lumora::test::ScopedEnv https("https_proxy", "127.0.0.1");
        lumora::test::ScopedEnv all("all_proxy", "http://127.0.0.1:9");
        CHttpCommunicationMgr uploader;
        uploader.SetUploadSettings(UploadSettings(server));
        auto item = Item(0, 0, 1, &body);
        ASSERT_TRUE(uploader.AddSendData(&item));
        ASSERT_EQ(uploader.Start(&settings), 0);
        std::optional<Request> request = server.Next();
        ASSERT_TRUE(request) << "sent directly";
        EXPECT_EQ(uploader.Stop(), 0);
    }
    {
        // Host and port: the request tunnels through it, without the credentials.
        ProxyListener proxy;
        std::string setting = "http://someone:hunter2@127.0.0.1:" + std::to_string(proxy.Port());
        lumora::test::ScopedEnv https("HTTPS_PROXY", setting.c_str());
        CHttpCommunicationMgr uploader;
        uploader.SetUploadSettings(UploadSettings(server));
        auto item = Item(0, 0, 1, &body);
        ASSERT_TRUE(uploader.AddSendData(&item));
        ASSERT_EQ(uploader.Start(&settings), 0);
        std::string head = proxy.Accept();
        EXPECT_EQ(head.rfind("CONNECT " + server.Host() + " HTTP/1.1\r\n", 0), 0u) << head;
        EXPECT_EQ(head.find("Proxy-Authorization"), std::string::npos);
        EXPECT_TRUE(WaitForLog("request failed"));
        EXPECT_EQ(uploader.Stop(), 0);
        for (const std::string& line : m_log.Lines())
            EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    }
}

} // namespace

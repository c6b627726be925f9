// Drawing-data polling against the projector's web interface played by
// tests/peers/projector_web_peer.py on loopback: HTTPS with digest
// authentication, the check answers, downloads that are empty, too large or
// too slow, wrong credentials, refused hosts, requests cancelled while they
// wait, and a whole run through the real converter into a presentation.
#include <QProcess>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <zip.h>

#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"
#include "app/qor_app/Model/Driver/WebInterfaceAccount.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/Gateway/Qdf2Converter.h"
#include "app/qor_app/Model/Gateway/Qdf2Receiver.h"
#include "app/qor_app/Model/UseCase/ConvertQdf2UseCase.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/Utility/SerialWorker.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"
#include "support/LoopbackBlock.h"
#include "support/PeerProcess.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::PeerProcess;
using lumora::test::SpinUntil;
using lumora::test::Wait;
namespace fs = std::filesystem;

// Opens in binary mode so the bytes compare exactly with what was downloaded; a file that cannot
// be opened gives an empty string, because the stream yields no characters.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// LUMORA_PYTHON picks the interpreter; when it is unset or empty, python3 is looked up on PATH.
std::string Python()
{
    const char* python = getenv("LUMORA_PYTHON");
    return python && *python ? python : "python3";
}

// A drawing-data file from the sample script; `variant` goes into the ZIP
// comment so the files differ.
[[maybe_unused]] fs::path SampleDrawing(const fs::path& folder, int variant)
{
    // Each variant gets its own name, e.g. variant 2 becomes sample2.qdf2 in the given folder.
    fs::path path = folder / ("sample" + std::to_string(variant) + ".qdf2");
    // A failed run of the sample script is reported through EXPECT but does not stop the function,
    // so the path is returned even if the file is missing.
    EXPECT_EQ(QProcess::execute(QString::fromStdString(Python()),
                                {LUMORA_SAMPLE_DRAWING, QString::fromStdString(path.string())}),
              0);
    // The inline Python opens the archive in append mode and sets its ZIP comment to the variant's
    // number, so the three sample files differ in their bytes and each saved copy can be matched
    // to exactly one offered file.
    EXPECT_EQ(QProcess::execute(QString::fromStdString(Python()),
                                {"-c", "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'a')\nz.comment=sys.argv[2].encode()\nz.close()",
                                 QString::fromStdString(path.string()), QString::number(variant)}),
              0);
    return path;
}

// The peer on this program's own loopback address.
class WebPeer {
public:
    // The constructor blocks until the peer reports that it is ready, so address and port are
    // usable as soon as construction returns.
    WebPeer(const lumora::test::TempDir& dir, std::vector<std::string> args)
    {
        address = lumora::test::LoopbackAddress(2);
        // The common options come first and the test's own arguments (files, scenario) are
        // appended after them.
        std::vector<std::string> all{"--address", address, "--dir", dir.path().string(), "--lifetime", "240"};
        all.insert(all.end(), args.begin(), args.end());
        process = std::make_unique<PeerProcess>("projector_web_peer.py", all);
        // port() is read from the process, so it is only asked for after this wait, which lasts up
        // to 60 seconds.
        process->waitReady(std::chrono::seconds(60));
    }
    int port() const { return process->port(); }
    // Every line printed so far (the peer prints before it answers).
    const std::vector<std::string>& lines()
    {
        // Drains every line that arrives, each read waiting up to 200 ms; the loop stops at the
        // first empty wait, so each call costs at least 200 ms, and lines consumed from the
        // process are kept in m_lines for later calls.
        while (auto line = process->readLine(std::chrono::milliseconds(200)))
            m_lines.push_back(*line);
        return m_lines;
    }
    // Counts the lines that start with the prefix after draining new ones, e.g. three "DELETED"
    // lines after three downloads give 3.
    int count(const std::string& prefix)
    {
        int n = 0;
        for (const auto& line : lines())
            n += line.starts_with(prefix);
        return n;
    }
    std::string address;
    std::unique_ptr<PeerProcess> process;

private:
    // Keeps every line read so far, because readLine consumes lines and later counts must still
    // see the earlier ones.
    std::vector<std::string> m_lines;
};

// User and password come from the account file; only the port is replaced by the peer's, and the
// address is passed separately through init.
WebApiClientSettings SettingsFor(const WebPeer& peer)
{
    WebApiClientSettings settings = ReadWebInterfaceAccount(LUMORA_WEB_ACCOUNT_FILE, Logger("Account"));
    settings.port = peer.port();
    return settings;
}

// Counts the slide parts in a presentation held in memory; it returns -1 when the bytes are not a
// ZIP archive.
[[maybe_unused]] int SlideCount(const std::string& pptx)
{
    zip_error_t error;
    // The source does not own pptx's data, so the string must outlive the archive; on success the
    // archive owns the source, and on failure it is freed here.
    zip_source_t* source = zip_source_buffer_create(pptx.data(), pptx.size(), 0, &error);
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!archive) {
        zip_source_free(source);
        return -1;
    }
    int slides = 0;
    // regex_match has to match the whole entry name, so names such as the relationship files under
    // ppt/slides/_rels do not count; three files of three pages give 9.
    static const std::regex slide("ppt/slides/slide[0-9]+\\.xml");
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
        slides += std::regex_match(zip_get_name(archive, i, 0), slide);
    zip_close(archive);
    return slides;
}

// Records, in order, the names of the callbacks the polling use case fires, while polls are only
// counted.
struct Events {
    std::vector<std::string> names;
    int polls = 0;
    GetQdf2Callbacks callbacks()
    {
        GetQdf2Callbacks c;
        // add turns a name into a callback that appends that name when it fires.
        auto add = [this](const char* name) { return [this, name]() { names.push_back(name); }; };
        // Polls are counted rather than recorded, so names holds only the events of received files
        // and of the end.
        c.onPolling = [this]() { ++polls; };
        c.onReceiving = add("onReceiving");
        c.onSaving = add("onSaving");
        c.onSaved = add("onSaved");
        // The error code is dropped here; only the fact that a save failed is recorded.
        c.onSaveFailed = [this](SaveFileErrorCode) { names.push_back("onSaveFailed"); };
        c.onStorageFull = add("onStorageFull");
        c.onConverting = add("onConverting");
        c.onConverted = add("onConverted");
        c.onConvertFailed = add("onConvertFailed");
        c.onPollingEnd = add("onPollingEnd");
        c.onPollingStop = add("onPollingStop");
        return c;
    }
    // How often one event name was recorded, e.g. count("onSaved") after three saved files is 3.
    int count(const std::string& name) const { return static_cast<int>(std::count(names.begin(), names.end(), name)); }
};

// The real converter, except in the build of these tests for the thread
// sanitizer: the script engine and the thread library under the converter
// are not instrumented, so only the HTTP side runs there.
std::shared_ptr<Qdf2ConverterIF> DefaultConverter()
{
#ifdef LUMORA_HTTP_ONLY
    // Writes no real presentation; the converter tests that need real output are compiled out
    // under LUMORA_HTTP_ONLY.
    return std::make_shared<lumora::test::FakeQdf2Converter>();
#else
    // The real converter, whose output SlideCount reads back.
    return std::make_shared<Qdf2Converter>();
#endif
}

// The polling use case over the real client, saving and converter.
struct PollingRig {
    // Wires real file saving, the given converter and a receiver over the real HTTPS client into
    // one polling use case.
    explicit PollingRig(const fs::path& base, WebApiClientSettings settings,
                        std::shared_ptr<Qdf2ConverterIF> converter = DefaultConverter())
    {
        // The save use case reads the base folder from this key, so every file lands under base.
        persistence->texts["AnnotationFileFolderPath"] = base.string();
        auto files = std::make_shared<FileService>();
        // The storage check is FakeStorageCheck, so free space never stops a save here.
        save = std::make_shared<SaveQdf2Usecase>(files, std::make_shared<lumora::test::FakeStorageCheck>(), persistence,
                                                 Logger("save"));
        // Conversion shares the FileService instance used for saving.
        convert = std::make_shared<ConvertQdf2UseCase>(converter, files, Logger("convert"));
        auto receiver = std::make_shared<Qdf2Receiver>(std::make_shared<HttpsWebApiClient>(settings));
        // Cycles are 50 ms apart, so a few seconds give the peer many polls.
        usecase = std::make_shared<GetQdf2Usecase>(receiver, save, convert, Logger("poll"),
                                                   GetQdf2Timing{std::chrono::milliseconds(50), std::chrono::seconds(30)});
    }
    // init must finish before the callbacks are registered; startPolling is not awaited, so the
    // test can spin on the events while the loop runs.
    void start(const std::string& address)
    {
        Wait(usecase->init(address));
        usecase->registerCallbacks(events.callbacks());
        FireAndForget(usecase->startPolling(), Logger("test"));
    }
    // endPolling asks the loop to stop; waitUntilEnd(false) then waits for the loop's own exit
    // without forcing it.
    void end()
    {
        usecase->endPolling();
        Wait(usecase->waitUntilEnd(false));
    }
    std::shared_ptr<lumora::test::MemoryPersistence> persistence = std::make_shared<lumora::test::MemoryPersistence>();
    std::shared_ptr<SaveQdf2Usecase> save;
    std::shared_ptr<ConvertQdf2UseCase> convert;
    std::shared_ptr<GetQdf2Usecase> usecase;
    Events events;
};

#ifndef LUMORA_HTTP_ONLY
// Three real drawings must arrive byte-identical, be deleted on the peer once each and become one
// presentation of nine slides.
TEST(DrawingDataPeerTest, ThreeOfferedFilesAreSavedDeletedAndConverted)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    std::vector<fs::path> offered{SampleDrawing(dir.path(), 1), SampleDrawing(dir.path(), 2), SampleDrawing(dir.path(), 3)};
    WebPeer peer(dir, {"--file", offered[0].string(), "--file", offered[1].string(), "--file", offered[2].string()});
    // The rig's base folder B lies inside the environment's root, so every written file stays in
    // the test's own tree.
    PollingRig rig(env.root().path() / "B", SettingsFor(peer));
    rig.start(peer.address);
    // Up to two minutes, as each file passes download, delete and save over HTTPS.
    ASSERT_TRUE(SpinUntil([&] { return rig.events.count("onSaved") == 3; }, std::chrono::seconds(120)));
    // Ending polling writes the presentation of the files still collected, which is checked below.
    rig.end();

    fs::path day(rig.save->saveFolderPath());
    std::vector<std::string> saved;
    for (const auto& entry : fs::directory_iterator(day / ".cache"))
        saved.push_back(ReadFile(entry.path()));
    // Both sides are sorted so the comparison does not depend on the order in which the files were
    // saved.
    std::sort(saved.begin(), saved.end());
    std::vector<std::string> expected{ReadFile(offered[0]), ReadFile(offered[1]), ReadFile(offered[2])};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(saved, expected) << "byte-identical to the peer's files";
    for (const auto& entry : fs::directory_iterator(day / ".cache"))
        EXPECT_TRUE(std::regex_match(entry.path().filename().string(), std::regex("[0-9]{6}(_[0-9]+)?\\.qdf2")));

    std::vector<fs::path> presentations;
    for (const auto& entry : fs::directory_iterator(day))
        if (entry.path().extension() == ".pptx")
            presentations.push_back(entry.path());
    // Three files stay below the 20-file batch, so only the end writes a presentation.
    ASSERT_EQ(presentations.size(), 1u);
    EXPECT_EQ(SlideCount(ReadFile(presentations[0])), 9) << "three pages in each of three files";
    EXPECT_EQ(rig.events.count("onConverted"), 1);
    EXPECT_EQ(rig.events.names.back(), "onPollingEnd");

    EXPECT_EQ(peer.count("DELETED"), 3) << "one delete per download";
    // The referer the client must send: scheme, peer address, port and download path.
    const std::string downloadUrl =
        "https://" + peer.address + ":" + std::to_string(peer.port()) + Qdf2Receiver::kDownloadPath;
    int downloads = 0;
    // Every authenticated download line must carry exactly that referer, and there must be one per
    // file.
    for (const auto& line : peer.lines())
        if (line.starts_with(std::string("REQUEST ") + Qdf2Receiver::kDownloadPath + " auth=ok")) {
            ++downloads;
            EXPECT_EQ(line, std::string("REQUEST ") + Qdf2Receiver::kDownloadPath + " auth=ok referer=" + downloadUrl);
        }
    EXPECT_EQ(downloads, 3);
}
#endif

// The converter's worker thread: jobs in order, results and failures on the UI thread.
TEST(DrawingDataPeerTest, SerialWorkerHandsResultsToTheUiThread)
{
    // Fifty posted jobs must run in posting order, a result must come back on the UI thread and a
    // job's exception must reach the awaiting code.
    SerialWorker worker;
    // Only worker jobs touch order, and they run one after another, so it needs no lock.
    std::vector<int> order;  // touched on the worker only
    auto uiThread = std::this_thread::get_id();
    auto run = [&]() -> Task<std::vector<int>> {
        for (int i = 0; i < 50; ++i)
            worker.post([&order, i]() { order.push_back(i); });
        // run is queued behind the fifty posted jobs, so the copy it returns already holds all
        // fifty values.
        auto copy = worker.run([&order]() { return order; });
        std::vector<int> seen = co_await copy;
        // After co_await the coroutine resumes on the thread that drives Wait, which is the UI
        // thread captured above.
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        // The job throws on the worker; the exception is rethrown where the result is awaited.
        auto failing = worker.run([]() -> int { throw AppException("job failed"); });
        EXPECT_THROW(co_await failing, AppException);
        co_return seen;
    };
    std::vector<int> seen = Wait(run());
    ASSERT_EQ(seen.size(), 50u);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(seen[i], i);
}

// Presentations in a day folder, sorted by path; a folder that does not exist gives an empty list.
std::vector<fs::path> Presentations(const fs::path& day)
{
    std::vector<fs::path> found;
    if (fs::exists(day))
        for (const auto& entry : fs::directory_iterator(day))
            if (entry.path().extension() == ".pptx")
                found.push_back(entry.path());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(DrawingDataPeerTest, TheTwentiethFileWritesAPresentationAndTheEndOnlyTheRest)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    std::vector<std::string> args;
    // Twenty-one small files f0 to f20, each with text such as "drawing 7", offered by the peer.
    for (int i = 0; i < 21; ++i)
        args.insert(args.end(), {"--file", dir.write("f" + std::to_string(i), "drawing " + std::to_string(i)).string()});
    WebPeer peer(dir, args);
    // FakeQdf2Converter writes "PPTX:" and the slide count, so a file's content shows which batch
    // made it.
    auto converter = std::make_shared<lumora::test::FakeQdf2Converter>();
    PollingRig rig(env.root().path() / "B", SettingsFor(peer), converter);
    rig.start(peer.address);
    ASSERT_TRUE(SpinUntil([&] { return rig.events.count("onSaved") == 21; }, std::chrono::seconds(120)));
    // By the 21st save exactly one conversion has run, the one the 20th file triggered.
    EXPECT_EQ(rig.events.count("onConverted"), 1) << "written at the 20th file";
    // The end converts only the single file collected after that batch.
    rig.end();
    fs::path day(rig.save->saveFolderPath());
    auto written = Presentations(day);
    ASSERT_EQ(written.size(), 2u);
    std::vector<std::string> contents{ReadFile(written[0]), ReadFile(written[1])};
    std::sort(contents.begin(), contents.end());
    // Contents are sorted because the order of the two file names is not what is checked here.
    EXPECT_EQ(contents, (std::vector<std::string>{"PPTX:1", "PPTX:20"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(day / ".cache"), fs::directory_iterator()), 21);
    // All 21 files were deleted from the peer after download.
    EXPECT_EQ(peer.count("DELETED"), 21);
}

TEST(DrawingDataPeerTest, NoFileMeansNoPresentation)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    WebPeer peer(dir, {});
    PollingRig rig(env.root().path() / "B", SettingsFor(peer));
    rig.start(peer.address);
    // Three polls prove that several checks ran while the peer offered nothing.
    ASSERT_TRUE(SpinUntil([&] { return rig.events.polls >= 3; }, std::chrono::seconds(60)));
    rig.end();
    EXPECT_EQ(rig.events.names, std::vector<std::string>{"onPollingEnd"});
    EXPECT_TRUE(Presentations(rig.save->saveFolderPath()).empty());
    // Each poll reaches the peer as an authenticated check request.
    EXPECT_GE(peer.count("REQUEST /api/app/internal?cmd=CHECKQDF auth=ok"), 3);
    EXPECT_EQ(peer.count(std::string("REQUEST ") + Qdf2Receiver::kDownloadPath), 0);
}

// Each peer scenario must map to the expected check result and reason, without the receiver
// logging anything at warn or above.
TEST(DrawingDataPeerTest, CheckAnswers)
{
    // A failed check is not logged by the receiver: it carries its reason.
    struct Case {
        const char* scenario;
        CheckQdf2Response::Case expected;
        const char* reason;
    };
    using Kind = CheckQdf2Response::Case;
    // The scenario strings are options of the peer script; the reason of a wrong answer names its
    // size in bytes, e.g. 4 and 3 for the two answers below.
    const std::vector<Case> cases{
        {"normal", Kind::fileExist, ""},
        {"check_text=00", Kind::fileNotFound, ""},
        {"check_text= 01\\n", Kind::checkFailed, "Unexpected check answer of 4 bytes"},
        {"check_text=01\\n", Kind::checkFailed, "Unexpected check answer of 3 bytes"},
        {"check_status=500", Kind::checkFailed, "Check Failed, Status Code: 500"},
        {"check_delay=4", Kind::checkFailed, "Check timed out"},
    };
    AppTestEnvironment env;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        lumora::test::TempDir dir;
        fs::path file = dir.write("f.qdf2", "drawing");
        WebPeer peer(dir, {"--scenario", c.scenario, "--file", file.string()});
        WebApiClientSettings settings = SettingsFor(peer);
        // The 1500 ms override lets the check_delay=4 case end as a time-out well before the peer
        // would answer.
        settings.timeoutOverride = std::chrono::milliseconds(1500);
        Qdf2Receiver receiver(std::make_shared<HttpsWebApiClient>(settings));
        receiver.init(peer.address);
        LogCapture log;
        auto started = std::chrono::steady_clock::now();
        const CheckQdf2Response response = Wait(receiver.checkQdf2());
        // Four seconds bound every case, so the time-out case ends through the override rather
        // than the peer's delayed answer.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
        EXPECT_EQ(response.kind, c.expected);
        // rfind at position 0 is a starts-with test; since an empty prefix always matches, the
        // next line checks separately that reason is empty exactly when none is expected.
        EXPECT_EQ(response.reason.rfind(c.reason, 0), 0u) << response.reason;
        EXPECT_EQ(response.reason.empty(), *c.reason == '\0') << response.reason;
        for (const auto& record : log.records())
            EXPECT_LT(record.level, LogLevel::warn) << record.message;
        // Each case builds its own peer and receiver, and the receiver is disposed before the next
        // case.
        receiver.dispose();
    }
}

TEST(DrawingDataPeerTest, EmptyDownloadSendsNoDeleteAndSavesNothing)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    fs::path file = dir.write("f.qdf2", "drawing");
    WebPeer peer(dir, {"--scenario", "empty_body", "--file", file.string()});
    PollingRig rig(env.root().path() / "B", SettingsFor(peer));
    rig.start(peer.address);
    // Two receiving events show that the empty download was tried again in a later cycle, since
    // the file was never deleted.
    ASSERT_TRUE(SpinUntil([&] { return rig.events.count("onReceiving") >= 2; }, std::chrono::seconds(60)));
    rig.end();
    EXPECT_EQ(rig.events.count("onSaving"), 0);
    // The save folder is never created, because nothing reached the save step.
    EXPECT_FALSE(fs::exists(rig.save->saveFolderPath()));
    EXPECT_EQ(peer.count(std::string("REQUEST ") + Qdf2Receiver::kDeletePath), 0);
}

TEST(DrawingDataPeerTest, WrongCredentialsFailTheChecksAndPollingGoesOn)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    fs::path file = dir.write("f.qdf2", "drawing");
    WebPeer peer(dir, {"--file", file.string()});
    WebApiClientSettings settings = SettingsFor(peer);
    // Any other password than the account file's makes the peer refuse the digest authentication.
    settings.password = "not the password";
    PollingRig rig(env.root().path() / "B", settings);
    LogCapture log;
    rig.start(peer.address);
    ASSERT_TRUE(SpinUntil([&] { return rig.events.polls >= 3; }, std::chrono::seconds(60)));
    rig.end();
    // The 401 answer is logged with its status code, and polling keeps going.
    EXPECT_TRUE(log.contains("Check Failed, Status Code: 401"));
    EXPECT_EQ(rig.events.count("onReceiving"), 0);
    EXPECT_EQ(peer.count("REQUEST /api/app/internal?cmd=CHECKQDF auth=ok"), 0);
    // The wrong password must not show up in any log record.
    for (const auto& record : log.records())
        EXPECT_EQ(record.message.find("not the password"), std::string::npos) << "credentials never logged";
}

TEST(DrawingDataPeerTest, OversizeSlowAndTricklingDownloadsFailWithinTheirLimits)
{
    AppTestEnvironment env;
    struct Case {
        const char* scenario;
        std::chrono::seconds within;
    };
    // Each case has its own time bound: 10 s for the oversized body, 5 s for the trickle, 4 s for
    // the delayed download.
    for (const Case& c : {Case{"oversize=2000000", std::chrono::seconds(10)}, Case{"trickle", std::chrono::seconds(5)},
                          Case{"download_delay=4", std::chrono::seconds(4)}}) {
        SCOPED_TRACE(c.scenario);
        lumora::test::TempDir dir;
        WebPeer peer(dir, {"--scenario", c.scenario});
        WebApiClientSettings settings = SettingsFor(peer);
        // 100000 bytes are far below the 2000000 bytes the oversize case sends, so that download
        // has to fail at the limit.
        settings.maxBodyBytes = 100000;
        settings.timeoutOverride = std::chrono::milliseconds(1500);
        Qdf2Receiver receiver(std::make_shared<HttpsWebApiClient>(settings));
        receiver.init(peer.address);
        auto started = std::chrono::steady_clock::now();
        // All three end as failed(), not cancelled() and not as a partial file.
        EXPECT_EQ(Wait(receiver.requestQdf2()), FileReceivePjResponse::failed());
        EXPECT_LT(std::chrono::steady_clock::now() - started, c.within);
        receiver.dispose();
    }
}

// A TCP listener on this program's own address that never accepts: the
// kernel completes the connection, and the TLS handshake then waits as with
// a projector that went silent.
class SilentListener {
public:
    // The second loopback address from LoopbackAddress(3) keeps this listener apart from the web
    // peer.
    SilentListener() : address(lumora::test::LoopbackAddress(3))
    {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in own{};
        // sin_port stays 0, so the kernel picks a free port, read back through getsockname below.
        own.sin_family = AF_INET;
        inet_pton(AF_INET, address.c_str(), &own.sin_addr);
        socklen_t length = sizeof(own);
        // The kernel completes TCP connections into the listen backlog of 4 without accept, so a
        // client connects and then waits for a TLS answer that never comes.
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&own), sizeof(own)) != 0 || listen(m_fd, 4) != 0 ||
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&own), &length) != 0)
            ADD_FAILURE() << "silent listener: " << strerror(errno);
        // On failure the port stays whatever getsockname left, and the failure is already
        // reported.
        port = ntohs(own.sin_port);
    }
    ~SilentListener()
    {
        // The descriptor is closed only if socket() succeeded.
        if (m_fd >= 0)
            close(m_fd);
    }
    // Copying is deleted so two objects never close the same descriptor.
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    // A client has connected (and waits for the handshake's answer).
    bool connected() const
    {
        // A zero timeout makes this a snapshot: a listening socket is readable while a connection
        // waits in its queue, and since nothing accepts, it stays readable once a client has
        // connected.
        pollfd waiting{m_fd, POLLIN, 0};
        return poll(&waiting, 1, 0) == 1;
    }
    std::string address;
    int port = 0;

private:
    int m_fd = -1;
};

// Cancelling, from another thread, ends a request that waits on the
// projector as cancelled, neither a time-out nor a failure, and every later
// request until the next init; the next init makes the client usable again.
TEST(DrawingDataPeerTest, CancellingEndsAWaitingRequestAsCancelled)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    fs::path file = dir.write("f.qdf2", "drawing");
    // The peer delays its check answers by 20 s, so a check request stays waiting there.
    WebPeer peer(dir, {"--scenario", "check_delay=20", "--file", file.string()});
    SilentListener silent;
    struct Case {
        const char* name;
        std::string address;
        int port;
        std::function<bool()> waiting;
    };
    // The peer prints this line once it has an authenticated check request, which shows the
    // request is waiting for its answer.
    const std::string checkLine = std::string("REQUEST ") + Qdf2Receiver::kCheckPath + " auth=ok";
    // One case waits in the TLS handshake of the silent listener, the other waits for the peer's
    // delayed answer.
    const std::vector<Case> cases{
        {"a handshake nobody answers", silent.address, silent.port, [&] { return silent.connected(); }},
        {"an answer that does not come", peer.address, peer.port(), [&] { return peer.count(checkLine) > 0; }},
    };
    // A 30 s time-out; ending in less than half of it shows that cancelling, not the time-out,
    // ended the request.
    const auto timeout = std::chrono::seconds(30);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The account comes from the peer's settings, while the port is each case's.
        WebApiClientSettings settings = SettingsFor(peer);
        settings.port = c.port;
        settings.timeoutOverride = timeout;
        Qdf2Receiver receiver(std::make_shared<HttpsWebApiClient>(settings));
        receiver.init(c.address);
        LogCapture log;
        std::atomic<bool> sawWaiting{false};
        // The canceller waits up to 60 s for the request to reach the server and then cancels in
        // any case, so a request that never arrived does not hang the test.
        std::thread canceller([&] {
            sawWaiting = lumora::test::WaitUntil(c.waiting, std::chrono::seconds(60));
            receiver.cancelRequests();
        });
        const auto started = std::chrono::steady_clock::now();
        // Blocks this thread on the check while the canceller thread runs.
        const CheckQdf2Response check = Wait(receiver.checkQdf2());
        const auto took = std::chrono::steady_clock::now() - started;
        // Joined before sawWaiting is read, so the flag holds its final value.
        canceller.join();
        EXPECT_TRUE(sawWaiting) << "the request never reached the server";
        EXPECT_EQ(check, CheckQdf2Response::cancelled()) << check.reason;
        EXPECT_LT(took, timeout / 2) << "the time-out was waited out";
        // A request made after the cancel ends as cancelled at once, until init is called again.
        EXPECT_EQ(Wait(receiver.requestQdf2()), FileReceivePjResponse::cancelled()) << "cancelled until the next init";
        // Cancelling is not a failure, so nothing at warn or above may be logged.
        for (const auto& record : log.records())
            EXPECT_LT(record.level, LogLevel::warn) << record.message;
    }

    // A fresh receiver: init, cancel, then init again, which makes it usable, so the download
    // returns the peer's file.
    Qdf2Receiver receiver(std::make_shared<HttpsWebApiClient>(SettingsFor(peer)));
    receiver.init(peer.address);
    receiver.cancelRequests();
    receiver.init(peer.address);
    const FileReceivePjResponse download = Wait(receiver.requestQdf2());
    // The expected bytes are the seven letters written to f.qdf2 above.
    EXPECT_EQ(download, FileReceivePjResponse::succeeded(std::vector<uint8_t>{'d', 'r', 'a', 'w', 'i', 'n', 'g'}));
}

TEST(DrawingDataPeerTest, AHostThatIsNotAnAddressMakesNoConnection)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    WebPeer peer(dir, {});
    Qdf2Receiver receiver(std::make_shared<HttpsWebApiClient>(SettingsFor(peer)));
    LogCapture log;
    // A host name, an address with a port and an address with a user part: none of them is a plain
    // address, so all three are refused.
    for (std::string host : std::vector<std::string>{"localhost", peer.address + ":" + std::to_string(peer.port()), "x@" + peer.address}) {
        receiver.init(host);
        const CheckQdf2Response check = Wait(receiver.checkQdf2());
        EXPECT_EQ(check.kind, CheckQdf2Response::Case::checkFailed) << host;
        // The check fails with a reason starting "Refused projector address".
        EXPECT_EQ(check.reason.rfind("Refused projector address", 0), 0u) << check.reason;
        // Download and end notice fail as well for the same host.
        EXPECT_EQ(Wait(receiver.requestQdf2()), FileReceivePjResponse::failed()) << host;
        EXPECT_EQ(Wait(receiver.notifyReceivedEnd()), FileReceiveResult::failed()) << host;
    }
    EXPECT_TRUE(log.contains("Refused projector address"));
    // The peer saw no request at all, so refusal happens before any connection.
    EXPECT_EQ(peer.count("REQUEST"), 0);
}

} // namespace

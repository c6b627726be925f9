// Drawing-data polling, saving and conversion over fakes of the projector and
// the converter: the callback order, the 20-file batches, the end handling,
// overlapping runs, save failures, the folder layout, the free-space check
// through a fake "df", the log of failing checks, and the result records and
// URL rules.
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <gtest/gtest.h>

#include "app/qor_app/Model/Driver/HttpsWebApiClient.h"
#include "app/qor_app/Model/Driver/WebInterfaceAccount.h"
#include "app/qor_app/Model/Gateway/FileService.h"
#include "app/qor_app/Model/UseCase/ConvertQdf2UseCase.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"
#include "app/qor_app/Utility/SetupSingletons.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::FakeQdf2Converter;
using lumora::test::FakeQdf2Receiver;
using lumora::test::FakeStorageCheck;
using lumora::test::LogCapture;
using lumora::test::MemoryPersistence;
using lumora::test::SpinUntil;
using lumora::test::Wait;
namespace fs = std::filesystem;

// The text's characters as bytes, used as downloaded file contents.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// The whole file as bytes; a file that cannot be opened gives an empty string.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// File names in a folder, sorted so comparisons are stable; "." sorts before digits, so ".cache"
// comes first; a missing folder gives an empty list.
std::vector<std::string> Names(const fs::path& folder)
{
    std::vector<std::string> names;
    if (fs::exists(folder))
        for (const auto& entry : fs::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file service that fails what the test asks.
class SwitchableFileService : public FileServiceIF {
public:
    // Real saving and folder creation, used unless failSave is set.
    FileService real;
    bool failSave = false;
    void saveFile(const std::string& path, const std::vector<uint8_t>& bytes) override
    {
        // The message carries the prefix of a real save error, so the use case maps it as it would
        // a failing disk.
        if (failSave)
            throw AppException("Failed to save file: disk error");
        real.saveFile(path, bytes);
    }
    // Folder creation is always passed on, so only file writes can be made to fail.
    void createFolder(const std::string& directory) override { real.createFolder(directory); }
};

// A save use case whose save throws what the test sets.
class ThrowingSave : public SaveQdf2UsecaseIF {
public:
    std::function<void()> thrower;
    // Always reports a changed folder, so the loop never skips a save because of the folder.
    Task<bool> updateSaveFolderPath(std::string) override { co_return true; }
    Task<void> saveQdf2File(std::vector<uint8_t>) override
    {
        // The throw happens inside the coroutine, so the exception reaches the loop when it awaits
        // the save.
        thrower();
        co_return;
    }
    // No folder is ever written at this path, because saving throws first.
    std::string saveFolderPath() const override { return "/nonexistent-folder"; }
};

// Records the callbacks in order; a save failure includes its code's text, and polls are only
// counted.
struct Recorder {
    std::vector<std::string> events;
    GetQdf2Callbacks callbacks()
    {
        GetQdf2Callbacks c;
        auto add = [this](const char* name) { return [this, name]() { events.push_back(name); }; };
        c.onPolling = [this]() { ++polls; };
        c.onReceiving = add("onReceiving");
        c.onSaving = add("onSaving");
        c.onSaved = add("onSaved");
        // e.g. "onSaveFailed(SaveFileErrorCode.otherError)", as the tests below expect.
        c.onSaveFailed = [this](SaveFileErrorCode code) { events.push_back("onSaveFailed(" + TextOf(code) + ")"); };
        c.onStorageFull = add("onStorageFull");
        c.onConverting = add("onConverting");
        c.onConverted = add("onConverted");
        c.onConvertFailed = add("onConvertFailed");
        c.onPollingEnd = add("onPollingEnd");
        c.onPollingStop = add("onPollingStop");
        return c;
    }
    int count(const std::string& name) const { return static_cast<int>(std::count(events.begin(), events.end(), name)); }
    int polls = 0;
};

class PollingTest : public ::testing::Test {
protected:
    // The clock is fixed at 2026-03-04 10:11:12, so the day folder is 20260304 and every file name
    // starts with 101112.
    PollingTest() : clock(QDateTime(QDate(2026, 3, 4), QTime(10, 11, 12)))
    {
        // The fixed clock replaces the wall clock until the destructor removes it, so later tests
        // see real time again.
        InstallWallClockForTesting(&clock);
        base = env.root().path() / "Drawings";
        persistence->texts["AnnotationFileFolderPath"] = base.string();
        save = std::make_shared<SaveQdf2Usecase>(files, storage, persistence, Logger("save"));
        convert = std::make_shared<ConvertQdf2UseCase>(converter, files, Logger("convert"));
        // A 5 ms cycle keeps the loops fast; the members declared above are built before this
        // body, so they can be wired here.
        usecase = std::make_shared<GetQdf2Usecase>(receiver, save, convert, Logger("poll"),
                                                   GetQdf2Timing{std::chrono::milliseconds(5), std::chrono::seconds(10)});
    }
    ~PollingTest() override { InstallWallClockForTesting(nullptr); }

    void start()
    {
        Wait(usecase->init("127.0.0.2"));
        usecase->registerCallbacks(recorder.callbacks());
        // Not awaited: the loop runs while the test spins on the recorder.
        FireAndForget(usecase->startPolling(), Logger("test"));
    }
    void endAndWait()
    {
        usecase->endPolling();
        Wait(usecase->waitUntilEnd(false));
    }
    fs::path day() const { return base / "20260304"; }

    AppTestEnvironment env;
    FixedWallClock clock;
    fs::path base;
    std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
    std::shared_ptr<SwitchableFileService> files = std::make_shared<SwitchableFileService>();
    std::shared_ptr<FakeStorageCheck> storage = std::make_shared<FakeStorageCheck>();
    std::shared_ptr<FakeQdf2Converter> converter = std::make_shared<FakeQdf2Converter>();
    std::shared_ptr<FakeQdf2Receiver> receiver = std::make_shared<FakeQdf2Receiver>();
    std::shared_ptr<SaveQdf2Usecase> save;
    std::shared_ptr<ConvertQdf2UseCase> convert;
    std::shared_ptr<GetQdf2Usecase> usecase;
    Recorder recorder;
};

// Each state flag must hold its expected value before init, after init, while polling, after
// endPolling and after the loop has ended.
TEST_F(PollingTest, FlagsFollowTheStateTable)
{
    // isPolling is an optional that stays empty until init.
    EXPECT_FALSE(usecase->isPolling().has_value()) << "unset after construction";
    Wait(usecase->init("127.0.0.2"));
    EXPECT_EQ(usecase->isPolling(), false);
    EXPECT_EQ(usecase->isEnd(), false);
    EXPECT_EQ(usecase->isStop(), true);
    EXPECT_EQ(usecase->isTerminated(), true);
    usecase->registerCallbacks(recorder.callbacks());
    FireAndForget(usecase->startPolling(), Logger("test"));
    // Two polls make sure the loop has really started before the flags are read.
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 2; }));
    EXPECT_EQ(usecase->isPolling(), true);
    EXPECT_EQ(usecase->isStop(), false);
    EXPECT_EQ(usecase->isTerminated(), false);
    // endPolling sets isEnd and clears isPolling at once, but isTerminated turns true only once
    // waitUntilEnd has seen the loop exit.
    usecase->endPolling();
    EXPECT_EQ(usecase->isEnd(), true);
    EXPECT_EQ(usecase->isPolling(), false);
    Wait(usecase->waitUntilEnd(false));
    EXPECT_EQ(usecase->isTerminated(), true);
    // The receiver's calls begin with init and end with dispose: the loop owns the client for its
    // whole run.
    EXPECT_EQ(receiver->calls.front(), "init(127.0.0.2)");
    EXPECT_EQ(receiver->calls.back(), "dispose");
}

TEST_F(PollingTest, TwentyFilesWriteAPresentationAndTheEndWritesOnlyTheRest)
{
    // Twenty-one files: one full batch of 20 plus one left for the end.
    for (int i = 0; i < 21; ++i)
        receiver->files.push_back(Bytes("file" + std::to_string(i)));
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") == 21; }));
    endAndWait();

    // Same second: the names keep apart instead of overwriting each other.
    auto cached = Names(day() / ".cache");
    ASSERT_EQ(cached.size(), 21u);
    // All files arrive in the same second, so the first is 101112.qdf2 and the later ones get
    // suffixes up to 101112_20.qdf2.
    EXPECT_EQ(cached[0], "101112.qdf2");
    EXPECT_EQ(ReadFile(day() / ".cache" / "101112.qdf2"), "file0");
    EXPECT_EQ(ReadFile(day() / ".cache" / "101112_20.qdf2"), "file20");
    // The 20th file writes 101112.pptx, and the end writes the remaining file as 101112_1.pptx.
    EXPECT_EQ(Names(day()), (std::vector<std::string>{".cache", "101112.pptx", "101112_1.pptx"}));
    EXPECT_EQ(ReadFile(day() / "101112.pptx"), "PPTX:20");
    EXPECT_EQ(ReadFile(day() / "101112_1.pptx"), "PPTX:1");
    // The last converter call is the end's single-file conversion, so no converter is made after
    // it.
    EXPECT_EQ(converter->calls.back(), "convert(1)") << "no converter is made after the last presentation";
    EXPECT_EQ(recorder.count("onConverting"), 2);
    EXPECT_EQ(recorder.count("onConverted"), 2);
    EXPECT_EQ(recorder.events.back(), "onPollingEnd");
    // Each file: delete request before the save.
    std::vector<std::string> firstCycle(receiver->calls.begin() + 1, receiver->calls.begin() + 4);
    EXPECT_EQ(firstCycle, (std::vector<std::string>{"check", "download", "delete"}));
    std::vector<std::string> firstEvents(recorder.events.begin(), recorder.events.begin() + 3);
    EXPECT_EQ(firstEvents, (std::vector<std::string>{"onReceiving", "onSaving", "onSaved"}));
}

TEST_F(PollingTest, NoFileMeansNoPresentationButTheEndIsSignalled)
{
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 3; }));
    endAndWait();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"onPollingEnd"}));
    // No day folder exists, since nothing was saved or converted.
    EXPECT_FALSE(fs::exists(day()));
}

TEST_F(PollingTest, FailingChecksAreLoggedOnceWhenTheyStartAndOnceWhenTheyStop)
{
    // A projector without a web interface fails every check of the connection.
    receiver->checkFailures = {true, true, true, true, false, false, true, true, false};
    LogCapture log;
    start();
    ASSERT_TRUE(SpinUntil([&] { return receiver->checkFailures.empty() && recorder.polls >= 10; }));
    endAndWait();
    std::vector<std::pair<LogLevel, std::string>> lines;
    // Only the poll logger's lines about checking are kept.
    for (const auto& record : log.records())
        if (record.tag == "poll" && record.message.rfind("Checking for drawing data", 0) == 0)
            lines.emplace_back(record.level, record.message);
    // Traced: the first failure of a run is an error and the next three are debug, the success
    // after them is info, the following success logs nothing, then error, debug, and info for the
    // success that follows.
    const std::vector<LogLevel> levels{LogLevel::error, LogLevel::debug, LogLevel::debug, LogLevel::debug,
                                       LogLevel::info,  LogLevel::error, LogLevel::debug, LogLevel::info};
    ASSERT_EQ(lines.size(), levels.size());
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].first, levels[i]) << lines[i].second;
    // The first error carries the receiver's failure reason.
    EXPECT_NE(lines[0].second.find("HTTP Other Error {Connection refused}"), std::string::npos) << lines[0].second;
    // The recovery line gives how many failures came before it, here 4.
    EXPECT_NE(lines[4].second.find("after 4 failures"), std::string::npos) << lines[4].second;
    // Any record at warn or above has to be a check-failure line.
    for (const auto& record : log.records()) {
        if (record.level >= LogLevel::warn) {
            EXPECT_EQ(record.message.rfind("Checking for drawing data failed: ", 0), 0u) << record.message;
        }
    }

    // A new connection starts a new run: its first failure is an error again.
    receiver->checkFailures = {true};
    // Only records logged after this index belong to the second run.
    const size_t before = log.records().size();
    const int polls = recorder.polls;
    start();
    ASSERT_TRUE(SpinUntil([&] { return receiver->checkFailures.empty() && recorder.polls >= polls + 2; }));
    endAndWait();
    int errors = 0;
    for (size_t i = before; i < log.records().size(); ++i)
        errors += log.records()[i].level == LogLevel::error;
    EXPECT_EQ(errors, 1);
}

// endPolling without a running loop, called twice, must report the end once and leave the use case
// stopped.
TEST_F(PollingTest, EndPollingTwiceAndWithoutALoop)
{
    Wait(usecase->init("127.0.0.2"));
    usecase->registerCallbacks(recorder.callbacks());
    usecase->endPolling();
    // The second call adds no second onPollingEnd.
    usecase->endPolling();
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"onPollingEnd"}));
    EXPECT_EQ(usecase->isStop(), true);
    EXPECT_EQ(usecase->isTerminated(), true);
    Wait(usecase->waitUntilEnd(false));  // already handled: at once
}

// waitUntilEnd(false) has to wait for a running loop, and waitUntilEnd(true) ends polling itself.
TEST_F(PollingTest, WaitUntilEndWaitsForTheRunningLoopUnlessTimedOut)
{
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 1; }));
    bool done = false;
    // The waiter runs as its own task, so the test can watch done change while the loop runs.
    auto waiter = [&]() -> Task<void> {
        co_await usecase->waitUntilEnd(false);
        done = true;
    };
    FireAndForget(waiter(), Logger("test"));
    // 100 ms with the loop still running must not complete the wait.
    lumora::test::SpinFor(std::chrono::milliseconds(100));
    EXPECT_FALSE(done) << "the loop is still running";
    usecase->endPolling();
    ASSERT_TRUE(SpinUntil([&] { return done; }));
    // waitUntilEnd wraps the end callback, yet the recorder still sees exactly one onPollingEnd.
    EXPECT_EQ(recorder.count("onPollingEnd"), 1) << "the wrapped callback still calls the original one";

    // Timed out: ends polling itself and completes at once.
    Wait(usecase->init("127.0.0.2"));
    usecase->registerCallbacks(recorder.callbacks());
    FireAndForget(usecase->startPolling(), Logger("test"));
    ASSERT_TRUE(SpinUntil([&] { return usecase->isPolling() == true; }));
    // With true, waitUntilEnd ends polling itself and returns without waiting for the loop.
    Wait(usecase->waitUntilEnd(true));
    EXPECT_EQ(usecase->isEnd(), true);
    // The loop reports its end afterwards, which makes two onPollingEnd in total.
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onPollingEnd") == 2; }));
}

// At exit the loop must not wait out a silent projector: whichever request
// or pause it is in, cancelling ends it at once, writes what was received and
// reports the end; nothing is logged as a failure and nothing is lost (a
// file not yet saved stays on the projector).
TEST_F(PollingTest, CancellingEndsTheLoopAtOnceAndKeepsWhatWasReceived)
{
    // hangAt names a request and the call of it that hangs; offered is how many files the
    // projector holds.
    struct Case {
        const char* name;
        std::pair<std::string, int> hangAt;
        int offered;
        std::chrono::milliseconds cycleInterval;
        const char* presentation;  // "" when none is written
        size_t leftOnProjector;
    };
    using std::chrono::milliseconds;
    // Traced: hanging on the second check leaves file0 converted; hanging on the second download
    // leaves file1 on the projector; in the delete case file1 is already downloaded, so it is
    // saved and converted (PPTX:2) although the projector still holds it; the pause case has an
    // hour-long cycle and no files.
    const std::vector<Case> cases{
        {"check", {"check", 2}, 1, milliseconds(5), "PPTX:1", 0},
        {"download", {"download", 2}, 2, milliseconds(5), "PPTX:1", 1},
        {"delete", {"delete", 2}, 2, milliseconds(5), "PPTX:2", 1},
        {"pause", {}, 0, std::chrono::hours(1), "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case writes under its own base, and day() follows base, so earlier cases' files
        // cannot be counted again.
        base = env.root().path() / c.name;
        persistence->texts["AnnotationFileFolderPath"] = base.string();
        // Everything is rebuilt per case so no state from the previous loop carries over.
        receiver = std::make_shared<FakeQdf2Receiver>();
        receiver->hangAt = c.hangAt;
        for (int i = 0; i < c.offered; ++i)
            receiver->files.push_back(Bytes("file" + std::to_string(i)));
        save = std::make_shared<SaveQdf2Usecase>(files, storage, persistence, Logger("save"));
        convert = std::make_shared<ConvertQdf2UseCase>(std::make_shared<FakeQdf2Converter>(), files, Logger("convert"));
        usecase = std::make_shared<GetQdf2Usecase>(receiver, save, convert, Logger("poll"),
                                                   GetQdf2Timing{c.cycleInterval, std::chrono::seconds(10)});
        // The recorder is reset before start registers its callbacks again.
        recorder = Recorder();
        LogCapture log;
        start();
        // The pause case waits for its first poll; the other cases wait until the receiver reports
        // it is hanging.
        if (c.hangAt.first.empty())
            ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 1; }));
        else
            ASSERT_TRUE(SpinUntil([&] { return receiver->hanging.has_value(); }));

        usecase->cancelPolling();
        // Without cancelling, the loop would stay in the hanging request or the hour-long pause.
        ASSERT_TRUE(SpinUntil([&] { return usecase->isTerminated() == true; })) << "the loop is still waiting";
        Wait(usecase->waitUntilEnd(false));
        EXPECT_EQ(recorder.events.back(), "onPollingEnd");
        // A cancel ends the loop with onPollingEnd, never with onPollingStop.
        EXPECT_EQ(recorder.count("onPollingStop"), 0);
        // After "cancel", the only call the receiver may get is dispose.
        const auto cancel = std::find(receiver->calls.begin(), receiver->calls.end(), "cancel");
        EXPECT_EQ(std::vector<std::string>(cancel, receiver->calls.end()), (std::vector<std::string>{"cancel", "dispose"}))
            << "no request after the cancel";
        if (*c.presentation)
            EXPECT_EQ(ReadFile(day() / "101112.pptx"), c.presentation);
        else
            EXPECT_FALSE(fs::exists(day()));
        // Files the loop did not finish with stay on the projector.
        EXPECT_EQ(receiver->files.size(), c.leftOnProjector);
        // Cancelling logs no warning and no error.
        for (const auto& record : log.records())
            EXPECT_LT(record.level, LogLevel::warn) << record.message;
    }
}

TEST_F(PollingTest, ANewRunEndsTheOldLoopWithPollingStop)
{
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 1; }));
    // Added after the first poll, so the old loop may be stopped before it picks the file up.
    receiver->files.push_back(Bytes("late"));
    Wait(usecase->init("127.0.0.3"));  // awaits the old loop's exit
    // The old loop is replaced, so it reports onPollingStop rather than onPollingEnd.
    EXPECT_EQ(recorder.count("onPollingStop"), 1);
    EXPECT_EQ(recorder.count("onPollingEnd"), 0);
    EXPECT_EQ(receiver->calls.back(), "dispose") << "the old loop closed its client before the new run";
    size_t before = receiver->calls.size();
    usecase->registerCallbacks(recorder.callbacks());
    FireAndForget(usecase->startPolling(), Logger("test"));
    // The late file is taken by the new run.
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") >= 1; }));
    // The new run's first receiver call is init with the new address.
    EXPECT_EQ(receiver->calls[before], "init(127.0.0.3)");
    endAndWait();
    EXPECT_EQ(recorder.count("onPollingEnd"), 1);
}

TEST_F(PollingTest, AFailureOutsideTheExceptionFamilyEndsTheLoopCleanly)
{
    auto throwing = std::make_shared<ThrowingSave>();
    // An int is not derived from std::exception, so this failure does not belong to any exception
    // family the loop maps.
    throwing->thrower = []() { throw 42; };
    // The use case is rebuilt over ThrowingSave before start, so the fixture's save is not used.
    usecase = std::make_shared<GetQdf2Usecase>(receiver, throwing, convert, Logger("poll"),
                                               GetQdf2Timing{std::chrono::milliseconds(5), std::chrono::seconds(10)});
    receiver->files.push_back(Bytes("x"));
    LogCapture log;
    start();
    // The loop catches the throw, logs it, disposes the client and ends with onPollingStop.
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onPollingStop") == 1; }));
    EXPECT_TRUE(log.contains("Polling loop failed"));
    EXPECT_EQ(receiver->calls.back(), "dispose");
    EXPECT_EQ(usecase->isStop(), true);
    // No loop is running any more, so endPolling reports the end right away.
    usecase->endPolling();  // no loop runs: the end is handled here
    Wait(usecase->waitUntilEnd(false));
    EXPECT_EQ(recorder.count("onPollingEnd"), 1);
}

TEST_F(PollingTest, OtherSaveExceptionsReportOtherErrorAndPollingGoesOn)
{
    auto throwing = std::make_shared<ThrowingSave>();
    // A std::runtime_error maps to otherError for each file, and the loop goes on to the next one.
    throwing->thrower = []() { throw std::runtime_error("unexpected"); };
    usecase = std::make_shared<GetQdf2Usecase>(receiver, throwing, convert, Logger("poll"),
                                               GetQdf2Timing{std::chrono::milliseconds(5), std::chrono::seconds(10)});
    receiver->files = {Bytes("a"), Bytes("b")};
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaveFailed(SaveFileErrorCode.otherError)") == 2; }));
    endAndWait();
    EXPECT_EQ(recorder.count("onSaved"), 0);
    // Neither file was saved, so there is nothing to convert at the end.
    EXPECT_EQ(recorder.count("onConverting"), 0) << "an unsaved file is not in the presentation";
}

TEST_F(PollingTest, StorageFullWritesWhatWasCollectedAndPollingGoesOn)
{
    receiver->files = {Bytes("a"), Bytes("b")};
    int checks = 0;
    // Counts checks; at the second check, storage turns full, so the second file's save fails.
    receiver->onCheck = [&]() {
        if (++checks == 2)
            storage->enough = false;  // the second file finds the disk full
    };
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onStorageFull") == 1; }));
    ASSERT_TRUE(SpinUntil([&] { return recorder.polls >= 4; }));
    endAndWait();
    // The first file is saved; the second reports onStorageFull, after which the one collected
    // file is converted, and polling continues until the end.
    EXPECT_EQ(recorder.events, (std::vector<std::string>{"onReceiving", "onSaving", "onSaved", "onReceiving", "onSaving",
                                                         "onStorageFull", "onConverting", "onConverted", "onPollingEnd"}));
    EXPECT_EQ(ReadFile(day() / "101112.pptx"), "PPTX:1");
    // Free space is checked on the base folder, not on the day folder.
    EXPECT_EQ(storage->paths.front(), base.string()) << "the check runs on B";
}

TEST_F(PollingTest, FolderAndFileFailuresMapToTheirCodes)
{
    // B below a regular file: no folder can be made there, even by root.
    std::ofstream(env.root().path() / "plain") << "x";
    persistence->texts["AnnotationFileFolderPath"] = (env.root().path() / "plain" / "B").string();
    receiver->files = {Bytes("a")};
    start();
    // Waits until the last event recorded is a save failure.
    ASSERT_TRUE(SpinUntil([&] { return !recorder.events.empty() && recorder.events.back().starts_with("onSaveFailed"); }));
    EXPECT_EQ(recorder.events.back(), "onSaveFailed(SaveFileErrorCode.createFolderError)");
    endAndWait();

    // With the base path restored, folders work again, and failSave makes the file write fail
    // instead.
    persistence->texts["AnnotationFileFolderPath"] = base.string();
    files->failSave = true;
    receiver->files = {Bytes("b")};
    // Clearing events keeps the first run's events out of the counts below.
    recorder.events.clear();
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaveFailed(SaveFileErrorCode.createFileError)") == 1; }));
    endAndWait();
    // A file that failed to save is never converted.
    EXPECT_EQ(recorder.count("onConverting"), 0);
}

TEST_F(PollingTest, ARefusedDrawingIsSavedButLeftOutOfThePresentation)
{
    // The first file's bytes are saved like any other but are left out of the presentation, which
    // counts only one slide.
    receiver->files = {std::vector<uint8_t>{0xFF, 1}, Bytes("good")};
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") == 2; }));
    endAndWait();
    EXPECT_EQ(Names(day() / ".cache").size(), 2u);
    EXPECT_EQ(ReadFile(day() / "101112.pptx"), "PPTX:1");
}

TEST_F(PollingTest, ConversionFailureKeepsTheFilesAndReportsIt)
{
    // The converter then fails, so conversion reports onConvertFailed instead of writing.
    converter->failConvert = true;
    receiver->files = {Bytes("a")};
    LogCapture log;
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") == 1; }));
    endAndWait();
    EXPECT_EQ(recorder.count("onConvertFailed"), 1);
    // Both the use case's message and the exception's own text are logged.
    EXPECT_TRUE(log.contains("Failed to output pptx: Failed to convert PPTX"));
    EXPECT_TRUE(log.contains("Exception outputPptx: script failed"));
    // The file collected before the failure stays counted.
    EXPECT_EQ(convert->slideNum(), 1) << "the collected file stays in the count";
}

TEST_F(PollingTest, TagChangesMoveTheFolderAndRefuseSeparators)
{
    receiver->files = {Bytes("a")};
    start();
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") == 1; }));
    // A new tag returns true and moves saving into a tagged folder.
    EXPECT_TRUE(Wait(usecase->setFolderPath("Room 5")));
    // The presentation so far goes into the old day folder.
    ASSERT_TRUE(SpinUntil([&] { return fs::exists(day() / "101112.pptx"); }));
    EXPECT_FALSE(Wait(usecase->setFolderPath("Room 5"))) << "the same tag changes nothing";
    LogCapture log;
    // A tag with parent steps, an absolute tag and a tag with an embedded NUL (the length 3 keeps
    // the NUL) are all refused.
    for (std::string bad : std::vector<std::string>{"x/../../y", "/abs", std::string("a\0b", 3)})
        EXPECT_FALSE(Wait(usecase->setFolderPath(bad))) << bad;
    EXPECT_TRUE(log.contains("Refused tag"));
    // After the refusals the folder is still the one from the accepted tag.
    EXPECT_EQ(save->saveFolderPath(), (base / "20260304_Room 5").string()) << "folders unchanged by a refused tag";
    receiver->files = {Bytes("b")};
    ASSERT_TRUE(SpinUntil([&] { return recorder.count("onSaved") == 2; }));
    endAndWait();
    // The new folder has its own cache, so the name 101112.qdf2 is free again there.
    EXPECT_EQ(ReadFile(base / "20260304_Room 5" / ".cache" / "101112.qdf2"), "b");
    EXPECT_TRUE(fs::exists(base / "20260304_Room 5" / "101112.pptx"));
}

TEST(SaveQdf2UsecaseTest, FolderLayoutAndDateRules)
{
    AppTestEnvironment env;
    // Fixed at 2026-01-02 03:04:05.
    FixedWallClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)));
    InstallWallClockForTesting(&clock);
    auto persistence = std::make_shared<MemoryPersistence>();
    auto storage = std::make_shared<FakeStorageCheck>();
    SaveQdf2Usecase save(std::make_shared<FileService>(), storage, persistence, Logger("save"));
    LogCapture log;
    // Never stored: the documents folder.
    EXPECT_TRUE(Wait(save.updateSaveFolderPath("")));
    EXPECT_TRUE(log.contains("Failed to get save folder path: "));
    EXPECT_EQ(save.saveFolderPath(), AppDocumentsSaveFolder() + "/20260102");
    persistence->texts["AnnotationFileFolderPath"] = (env.root().path() / "B").string();
    // Setting the stored base changes the folder, so this returns true.
    EXPECT_TRUE(Wait(save.updateSaveFolderPath("")));
    // The date changes, B and the tag do not: the folder stays.
    clock.set(QDateTime(QDate(2026, 1, 3), QTime(0, 0, 1)));
    // The day changes but base and tag do not, so the folder stays 20260102 and false is returned.
    EXPECT_FALSE(Wait(save.updateSaveFolderPath("")));
    // The file's name comes from the current time, 00:00:01, which gives 000001.qdf2.
    Wait(save.saveQdf2File(Bytes("q")));
    EXPECT_EQ(ReadFile(env.root().path() / "B" / "20260102" / ".cache" / "000001.qdf2"), "q");
    // A new tag re-reads the date, which gives 20260103_t.
    EXPECT_TRUE(Wait(save.updateSaveFolderPath("t")));
    EXPECT_EQ(save.saveFolderPath(), (env.root().path() / "B" / "20260103_t").string());
    // The clock is removed only here; a failure above would leave it installed for later tests.
    InstallWallClockForTesting(nullptr);
}

// "df" replaced through PATH by a script printing what each case needs.
class FakeDf {
public:
    // m_path is declared before m_env, so the script exists before PATH puts its folder ahead of
    // /usr/bin and /bin.
    explicit FakeDf(const lumora::test::TempDir& dir, const std::string& body)
        : m_path(ScriptFolder(dir, body)), m_env("PATH", (m_path + ":/usr/bin:/bin").c_str())
    {
    }
    // The arguments df received, one per line.
    std::string argumentsSeen() const { return ReadFile(fs::path(m_path) / "args"); }

private:
    static std::string ScriptFolder(const lumora::test::TempDir& dir, const std::string& body)
    {
        fs::path folder = dir.path() / "fakebin";
        fs::create_directories(folder);
        // The script writes each argument on its own line into args beside itself, then runs the
        // case's body.
        std::ofstream(folder / "df") << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n" << body << "\n";
        // Owner read, write and execute, so the shell can run the script.
        fs::permissions(folder / "df", fs::perms::owner_all);
        return folder.string();
    }
    // Must be declared before m_env, whose initializer uses it.
    std::string m_path;
    lumora::test::ScopedEnv m_env;
};

TEST(StorageCheckTest, FakeDfOutputs)
{
    struct Case {
        const char* name;
        std::string script;
        // An empty optional means the check has to throw.
        std::optional<bool> enough;  // nothing: throws
        const char* logged;
    };
    const std::string header = "echo 'Filesystem 1K-blocks Used Available Use% Mounted on'; ";
    // Available is in 1 KiB blocks: 500000000 × 1024 = 512000000000, 102400 × 1024 = 104857600
    // (exactly 100 MiB still counts as enough), 1000 × 1024 = 1024000 is too little, and 0 is a
    // full disk.
    std::vector<Case> cases{
        {"plenty", header + "echo '/dev/sda1 1000000000 10 500000000 1% /'", true, "freeSpaceInBytes: 512000000000"},
        {"exactly 100 MiB", header + "echo '/dev/sda1 1 1 102400 1% /'", true, "freeSpaceInBytes: 104857600"},
        {"low", header + "echo '/dev/sda1 1000 10 1000 1% /'", false, "freeSpaceInBytes: 1024000"},
        {"zero is a full disk", header + "echo '/dev/sda1 1000 1000 0 100% /'", false, nullptr},
        {"garbage", header + "echo '/dev/sda1 1000 10 lots 1% /'", std::nullopt, "Failed to parse available space."},
        {"no output", "true", std::nullopt, "Unexpected output from df command."},
        // The trailing line feed makes a second, empty line.
        {"header only", header, std::nullopt, "Unexpected format of df output."},
        {"few fields", header + "echo 'a b c'", std::nullopt, "Unexpected format of df output."},
        {"fails", "echo 'df: no such file' >&2; exit 1", std::nullopt, "Failed to execute df command: df: no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lumora::test::TempDir dir;
        FakeDf df(dir, c.script);
        StorageCheckMac check;
        LogCapture log;
        if (c.enough) {
            // The check ends with the expected answer, not with an exception.
            EXPECT_EQ(Wait(check.checkStorage("/some path")), *c.enough);
        } else {
            // Every failure is thrown and also logged with the same prefix.
            EXPECT_THROW(Wait(check.checkStorage("/some path")), std::exception);
            EXPECT_TRUE(log.contains("Error checking storage: "));
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged));
        }
        // df is called as "-k", "--", path: the path stays one argument despite its space, and
        // "--" ends the options before it.
        EXPECT_EQ(df.argumentsSeen(), "-k\n--\n/some path\n");
    }
}

TEST(StorageCheckTest, AHangingDfTimesOutAndSavingGoesOn)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    // exec makes the script process itself sleep for 30 s.
    FakeDf df(dir, "exec sleep 30");
    // A 3000 ms limit, so the check has to give up well before the sleep ends.
    auto check = std::make_shared<StorageCheckMac>(Logger("storage"), std::chrono::milliseconds(3000));
    auto started = std::chrono::steady_clock::now();
    EXPECT_THROW(Wait(check->checkStorage("/")), std::exception);
    auto took = std::chrono::steady_clock::now() - started;
    // At least about the limit, and far less than the 30 s sleep.
    EXPECT_GE(took, std::chrono::milliseconds(2900));
    EXPECT_LT(took, std::chrono::seconds(25));

    // A failing check counts as enough space: the file is saved.
    auto persistence = std::make_shared<MemoryPersistence>();
    persistence->texts["AnnotationFileFolderPath"] = (env.root().path() / "B").string();
    SaveQdf2Usecase save(std::make_shared<FileService>(), check, persistence, Logger("save"));
    LogCapture log;
    Wait(save.updateSaveFolderPath(""));
    Wait(save.saveQdf2File(Bytes("kept")));
    // The failing check is logged and then counts as enough space.
    EXPECT_TRUE(log.contains("Failed to check storage: "));
    EXPECT_EQ(lumora::test::SpinUntil([] { return true; }), true);
    // The file is saved to the cache despite the failed check.
    EXPECT_EQ(Names(fs::path(save.saveFolderPath()) / ".cache").size(), 1u);
}

TEST(StorageCheckTest, ZeroBlocksMakeTheSaveFailAsStorageFull)
{
    AppTestEnvironment env;
    lumora::test::TempDir dir;
    // The data line reports 0 available blocks.
    FakeDf df(dir, "echo 'Filesystem 1K-blocks Used Available Use% Mounted on'; echo 'x 1 1 0 100% /'");
    auto persistence = std::make_shared<MemoryPersistence>();
    persistence->texts["AnnotationFileFolderPath"] = (env.root().path() / "B").string();
    // The factory's check runs df through PATH, so it uses the script above.
    SaveQdf2Usecase save(std::make_shared<FileService>(), StorageCheckFactory::createStorageCheck(), persistence,
                         Logger("save"));
    Wait(save.updateSaveFolderPath(""));
    try {
        Wait(save.saveQdf2File(Bytes("x")));
        FAIL() << "no exception";
    } catch (const StorageFullException& error) {
        // Storage full is reported as a StorageFullException with this text.
        EXPECT_STREQ(error.what(), "StorageFullException: Storage is full");
    }
}

TEST(FileServiceTest, CreateSaveAndErrors)
{
    lumora::test::TempDir dir;
    FileService files;
    LogCapture log;
    // Creates both levels a and b.
    files.createFolder((dir.path() / "a" / "b").string());
    EXPECT_TRUE(log.contains("Folder Create Succeeded: "));
    // A second create logs that the folder exists and does not throw.
    files.createFolder((dir.path() / "a" / "b").string());
    EXPECT_TRUE(log.contains("Folder Already Exists: "));
    std::ofstream(dir.path() / "plain") << "x";
    try {
        // Below a regular file the create fails with an AppException whose text starts "Folder
        // Create Failed: ".
        files.createFolder((dir.path() / "plain" / "c").string());
        FAIL();
    } catch (const AppException& error) {
        EXPECT_TRUE(std::string(error.what()).starts_with("Folder Create Failed: "));
    }
    files.saveFile((dir.path() / "f").string(), Bytes("long content"));
    files.saveFile((dir.path() / "f").string(), Bytes("short"));
    // The second write truncates the file, so none of the longer first content remains.
    EXPECT_EQ(ReadFile(dir.path() / "f"), "short") << "truncated and overwritten";
    EXPECT_THROW(files.saveFile((dir.path() / "plain" / "f").string(), Bytes("x")), AppException);
    // f already exists, so the first free name is f_1.
    EXPECT_EQ(UnusedFilePath(dir.path().string(), "f", ""), (dir.path() / "f_1").string());

    // The exceptions' text forms.
    EXPECT_STREQ(FolderCreationException("Failed to create folder: x").what(),
                 "FolderCreationException: Failed to create folder: x");
    EXPECT_STREQ(FileCreationException("Failed to save file: y").what(), "FileCreationException: Failed to save file: y");
}

TEST(Qdf2RecordsTest, TextForms)
{
    EXPECT_EQ(CheckQdf2Response::fileExist().toString(), "CheckQdf2Response.fileExist()");
    EXPECT_EQ(CheckQdf2Response::fileNotFound().toString(), "CheckQdf2Response.fileNotFound()");
    EXPECT_EQ(CheckQdf2Response::checkFailed().toString(), "CheckQdf2Response.checkFailed()");
    EXPECT_EQ(CheckQdf2Response::cancelled().toString(), "CheckQdf2Response.cancelled()");
    // Data is printed as decimal byte values in brackets.
    EXPECT_EQ(FileReceivePjResponse::succeeded({1, 2, 255}).toString(), "FileReceivePjResponse.succeeded(data: [1, 2, 255])");
    EXPECT_EQ(FileReceivePjResponse::failed().toString(), "FileReceivePjResponse.failed()");
    EXPECT_EQ(FileReceivePjResponse::cancelled().toString(), "FileReceivePjResponse.cancelled()");
    EXPECT_EQ(FileReceiveResult::succeeded().toString(), "FileReceiveResult.succeeded()");
    EXPECT_EQ(FileReceiveResult::failed().toString(), "FileReceiveResult.failed()");
    // Equality compares the kind and the data, and cancelled differs from failed.
    EXPECT_EQ(FileReceivePjResponse::succeeded({1}), FileReceivePjResponse::succeeded({1}));
    EXPECT_NE(FileReceivePjResponse::succeeded({1}), FileReceivePjResponse::failed());
    EXPECT_NE(FileReceivePjResponse::cancelled(), FileReceivePjResponse::failed());
}

TEST(ProjectorUrlTest, OnlyAddressLiteralsMakeAHost)
{
    const std::string path = "/api/app/internal?cmd=CHECKQDF";
    // Port 443 is left out of the URL, while any other port is appended.
    EXPECT_EQ(BuildProjectorUrl("192.168.88.1", 443, path), "https://192.168.88.1/api/app/internal?cmd=CHECKQDF");
    EXPECT_EQ(BuildProjectorUrl("127.0.0.2", 8443, path), "https://127.0.0.2:8443" + path);
    // An IPv6 address is bracketed, and an address already in brackets is taken as it is.
    EXPECT_EQ(BuildProjectorUrl("fe80::1", 443, path), "https://[fe80::1]" + path);
    EXPECT_EQ(BuildProjectorUrl("[2001:db8::5]", 443, path), "https://[2001:db8::5]" + path);
    // Refused: an empty host, a name, a port, a user part, a path, a fragment, a shortened dotted
    // form, a trailing space, a bracketed address with a port, a zone index, and an embedded NUL
    // (the length 14 keeps it and what follows).
    for (std::string bad : std::vector<std::string>{"", "example.com", "10.0.0.1:80", "user@10.0.0.1", "10.0.0.1/x", "10.0.0.1#", "1.2.3",
                            "010.0.0.1 ", "[::1]:80", "fe80::1%eth0", std::string("10.0.0.1\0.evil", 14)})
        EXPECT_THROW(BuildProjectorUrl(bad, 443, path), WebApiException) << bad;
}

TEST(DrawingDataWiringTest, SetupRegistersTheFiveServices)
{
    AppTestEnvironment env;
    auto& locator = ServiceLocator::instance();
    // The locator is process-wide, so it is reset before and after, keeping registrations from
    // other tests out.
    locator.reset();
    setupSingletons();
    EXPECT_TRUE(locator.isRegistered<FileServiceIF>());
    EXPECT_TRUE(locator.isRegistered<SaveQdf2UsecaseIF>());
    EXPECT_TRUE(locator.isRegistered<ConvertQdf2UsecasaeIF>());
    EXPECT_TRUE(locator.isRegistered<Qdf2ReceiverIF>());
    EXPECT_TRUE(locator.isRegistered<GetQdf2UseCaseIF>());
    locator.reset();
}

// The web interface's account comes from its file; a file that cannot give
// it leaves the account empty and says so, without the password.
TEST(WebInterfaceAccount, ReadFromItsFileOrEmptyWithAnError)
{
    // The folder's name includes the process id, which keeps concurrent runs apart.
    const fs::path dir = fs::path(::testing::TempDir()) / ("web-account-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        const char* content; // nullptr: no file
        const char* user;
        const char* password;
    };
    const Case cases[] = {
        {"valid", R"({"user": "APPUSER", "password": "pa ss\"word"})", "APPUSER", "pa ss\"word"},
        {"missing", nullptr, "", ""},
        {"not json", "user=APPUSER", "", ""},
        {"no password", R"({"user": "APPUSER"})", "", ""},
        {"password not text", R"({"user": "APPUSER", "password": 7})", "", ""},
        {"empty user", R"({"user": "", "password": "secret-x"})", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (std::string(c.name) + ".json");
        // The missing case writes no file.
        if (c.content)
            std::ofstream(file) << c.content;
        LogCapture log;
        const WebApiClientSettings settings = ReadWebInterfaceAccount(file.string(), Logger("Account"));
        EXPECT_EQ(settings.user, c.user);
        EXPECT_EQ(settings.password, c.password);
        // Every case that gives no user is refused, and the log says that drawings cannot be
        // fetched.
        const bool refused = std::string(c.user).empty();
        EXPECT_EQ(log.contains("drawings cannot be fetched"), refused);
        // The empty-user case's password must not appear in the log.
        EXPECT_FALSE(log.contains("secret-x"));
    }
    // The per-process folder is removed at the end.
    fs::remove_all(dir);
}

} // namespace

// The save folder: the path-length and access checks, the use cases that
// read, store and open the folder, and the view models of the folder pages
// and the save-folder panel, over a fake picker and a fake opener.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

#include "app/qor_app/Model/Gateway/SaveFolderChecks.h"
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/UI/ViewModel/SaveFolderViewModels.h"
#include "app/qor_app/Utility/AppTime.h"
#include "support/AppTestEnvironment.h"
#include "support/DrawingDataFakes.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::MemoryPersistence;
using lumora::test::Wait;
namespace fs = std::filesystem;

// Collects the bare names of the folder's direct entries and sorts them, so a comparison with an
// expected vector does not depend on the order the directory is iterated in.
std::vector<std::string> Entries(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(CheckFilePathTest, NineHundredThirtyOneUtf8Bytes)
{
    std::string path = "/";
    for (int i = 0; i < 465; ++i)
        path += "\xC3\xA9";  // "é": two bytes each
    // One slash plus 465 two-byte characters gives 1 + 465 × 2 = 931 bytes; pinning the size makes
    // the next two checks sit exactly on the accepted limit and one byte past it.
    ASSERT_EQ(path.size(), 931u);
    CheckFilePathMac check;
    LogCapture log;
    EXPECT_TRUE(check.checkFilePath(path));
    EXPECT_TRUE(log.contains("Path is valid: 931 bytes"));
    // One more ASCII byte makes 932 bytes, which is refused, so the limit is counted in bytes
    // rather than characters, and the log line names the byte count in each case.
    EXPECT_FALSE(check.checkFilePath(path + "a"));
    EXPECT_TRUE(log.contains("Path is too long: 932 bytes"));
    std::string threeByte = "/" + std::string(927, 'a') + "\xE2\x82\xAC";  // 931 bytes ending in "€"
    EXPECT_TRUE(check.checkFilePath(threeByte));
    // A second three-byte character brings the string to 934 bytes, past the 931 that was just
    // accepted, so the limit holds for a multi-byte character that crosses it.
    EXPECT_FALSE(check.checkFilePath(threeByte + "\xE2\x82\xAC"));
}

// The access check must leave the folder as it found it: after a successful check the only entry
// is the file written here, with its text unchanged, so any probe the check makes may neither stay
// behind nor overwrite a file of the same name. A missing folder is refused.
TEST(FolderPermissionTest, AUsersCacheFileSurvivesAndNothingIsLeftBehind)
{
    lumora::test::TempDir dir;
    std::ofstream(dir.path() / "cache.txt") << "my notes";
    FolderPermission permission;
    LogCapture log;
    EXPECT_TRUE(permission.checkFolderAccess(dir.path().string()));
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"cache.txt"}));
    std::ifstream in(dir.path() / "cache.txt");
    std::string content((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(content, "my notes");
    EXPECT_FALSE(permission.checkFolderAccess((dir.path() / "missing").string()));
}

// A read-only folder: mode bits where they refuse (not root), else a
// read-only tmpfs in a private mount namespace of a child process.
TEST(FolderPermissionTest, AReadOnlyFolderIsRefused)
{
    lumora::test::TempDir dir;
    fs::path folder = dir.path() / "readonly";
    fs::create_directories(folder);
    // Without root, removing the owner's write bit is enough to make the check fail; the bits are
    // put back before returning so the folder can be removed with the temporary directory.
    if (geteuid() != 0) {
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
        FolderPermission permission;
        LogCapture log;
        EXPECT_FALSE(permission.checkFolderAccess(folder.string()));
        EXPECT_TRUE(log.contains("Access Permission Failed: "));
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        return;
    }
    // As root the mode bits do not stop a write, so a child process sets up a private mount
    // namespace and mounts a read-only tmpfs over the folder; because this happens in a forked
    // child, the test process's own mounts are never changed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Making the root mount recursively private first keeps the new tmpfs from propagating
        // outside the child's namespace; any failure while setting up exits with 77, which the
        // parent turns into a skip.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0)
            _exit(77);
        bool refusedLogged = false;
        SetLogLevel(LogLevel::verbose);
        // Anything the forked copy records stays in its own memory, so the refusal log is caught
        // by a sink inside the child; rfind with position 0 is a prefix test on the message.
        SetLogSink([&](const LogRecord& record) {
            refusedLogged |= record.message.rfind("Access Permission Failed: ", 0) == 0;
        });
        bool accepted = FolderPermission().checkFolderAccess(folder.string());
        // The exit code is the only result that reaches the parent: 0 means refused and logged, 1
        // accepted, 2 refused without the log line. _exit skips exit handlers and static teardown
        // in the forked copy.
        _exit(accepted ? 1 : refusedLogged ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WIFEXITED rules out a child killed by a signal before WEXITSTATUS is read, since that value
    // means nothing in that case.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "running as root without a private mount namespace: nothing refuses a write here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: accepted, 2: refused without the log text";
}

class SelectSaveLocationTest : public ::testing::Test {
protected:
    // persistence is declared before useCase, and members are initialised in declaration order, so
    // the store already exists when it is passed to the use case's constructor.
    SelectSaveLocationTest()
        : useCase(Logger("select"), std::make_shared<FolderPermission>(), persistence, std::make_shared<FileService>(),
                  std::make_shared<CheckFilePathMac>())
    {
    }
    AppTestEnvironment env;
    std::shared_ptr<MemoryPersistence> persistence = std::make_shared<MemoryPersistence>();
    SelectSaveLocationUseCase useCase;
};

TEST_F(SelectSaveLocationTest, ReadStoreAndDefaultFolder)
{
    LogCapture log;
    // With nothing stored, the read logs its failure and yields an empty string instead of
    // throwing.
    EXPECT_EQ(Wait(useCase.getFolderPath()), "");
    EXPECT_TRUE(log.contains("Failed to load folder path: "));
    Wait(useCase.setFolderPath("/x/y"));
    EXPECT_EQ(Wait(useCase.getFolderPath()), "/x/y");
    persistence->failingKeys.insert("AnnotationFileFolderPath");
    Wait(useCase.setFolderPath("/z"));  // swallowed

    // The default folder is created on demand under the documents location, which is why it exists
    // as a directory right after the call.
    std::string folder = Wait(useCase.getAppDefaultFolderPath());
    EXPECT_EQ(folder, AppDocumentsSaveFolder());
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(fs::path(folder).filename(), "Corvane Lumora");

    // Documents unusable: the downloads folder.
    fs::remove_all(fs::path(folder));
    // Deleting the documents folder's parent and writing a plain file at that path makes the
    // folder impossible to create, which forces the fallback that ends in a folder named
    // Downloads.
    fs::remove_all(fs::path(folder).parent_path());
    std::ofstream(fs::path(folder).parent_path().string()) << "a file";
    std::string fallback = Wait(useCase.getAppDefaultFolderPath());
    EXPECT_TRUE(log.contains("Failed to create folder: "));
    EXPECT_NE(fallback, folder);
    EXPECT_EQ(fs::path(fallback).filename(), "Downloads");
}

// An existing directory is valid; a missing path and a regular file are both rejected.
TEST_F(SelectSaveLocationTest, ValidFolderChecks)
{
    fs::path good = env.root().path() / "good";
    fs::create_directories(good);
    EXPECT_TRUE(Wait(useCase.checkValidFolderPath(good.string())));
    EXPECT_FALSE(Wait(useCase.checkValidFolderPath((env.root().path() / "missing").string())));
    std::ofstream(env.root().path() / "file") << "x";
    EXPECT_FALSE(Wait(useCase.checkValidFolderPath((env.root().path() / "file").string())));
}

// Records every start folder it is asked for; with throwOnStart set it throws only when a start
// folder is given, so a retry without one still succeeds and returns answer.
class FakePicker : public FolderPickerIF {
public:
    std::vector<std::optional<std::string>> starts;
    std::optional<std::string> answer;
    bool throwOnStart = false;
    Task<std::optional<std::string>> pickFolder(std::optional<std::string> startFolder) override
    {
        starts.push_back(startFolder);
        if (throwOnStart && startFolder)
            throw std::runtime_error("cannot start there");
        co_return std::optional<std::string>(answer);
    }
};

// Records each stored path in writes; any path placed in invalid fails the validity check, and the
// default folder is always "/default".
class FakeSelect : public SelectSaveLocationUseCaseIF {
public:
    std::string stored = "/stored";
    std::vector<std::string> writes;
    std::set<std::string> invalid;
    Task<bool> checkValidFolderPath(std::string path) override { co_return !invalid.count(path); }
    Task<void> setFolderPath(std::string path) override
    {
        writes.push_back(path);
        co_return;
    }
    Task<std::string> getFolderPath() override { co_return std::string(stored); }
    Task<std::string> getAppDefaultFolderPath() override { co_return "/default"; }
};

TEST(SaveFolderSettingMangerTest, PickCheckAndSave)
{
    lumora::test::TempDir dir;
    auto select = std::make_shared<FakeSelect>();
    select->stored = dir.path().string();
    auto picker = std::make_shared<FakePicker>();
    SaveFolderSettingManger manager(select, picker);
    // init returns the stored folder, which also becomes the initial folder that a later save is
    // compared against.
    EXPECT_EQ(Wait(manager.init()), dir.path().string());

    // Saving the page unchanged stores nothing; nor does a page without a pick.
    Wait(manager.saveFolderSetting());
    EXPECT_TRUE(select->writes.empty());

    picker->answer = dir.path().string();
    EXPECT_EQ(Wait(manager.getFolderSetting()), dir.path().string());
    EXPECT_EQ(picker->starts.back(), dir.path().string()) << "starts in the existing initial folder";
    Wait(manager.saveFolderSetting());
    // Picking the initial folder again is treated as unchanged, so the save stores nothing.
    EXPECT_TRUE(select->writes.empty()) << "the same folder as at the start";

    picker->answer = "/picked/one";
    EXPECT_EQ(Wait(manager.getFolderSetting()), "/picked/one");
    picker->answer = "/refused";
    select->invalid.insert("/refused");
    EXPECT_EQ(Wait(manager.getFolderSetting()), "/refused");
    EXPECT_FALSE(Wait(manager.checkFolderPath("/refused")));
    // A pick that fails checkFolderPath is taken back, and the selection returns to the last pick
    // that was accepted.
    EXPECT_EQ(manager.selectedFolderPath(), "/picked/one") << "the refused pick is taken back";
    picker->answer = std::nullopt;
    // A cancelled pick returns an empty string but keeps the earlier selection, so the save then
    // writes "/picked/one" exactly once.
    EXPECT_EQ(Wait(manager.getFolderSetting()), "") << "cancelled";
    EXPECT_EQ(manager.selectedFolderPath(), "/picked/one");
    Wait(manager.saveFolderSetting());
    EXPECT_EQ(select->writes, (std::vector<std::string>{"/picked/one"}));

    // A start folder the picker cannot use: shown again without one.
    picker->throwOnStart = true;
    picker->answer = "/again";
    EXPECT_EQ(Wait(manager.getFolderSetting()), "/again");
    EXPECT_EQ(picker->starts.back(), std::nullopt);

    SaveFolderSettingManger wizard(select, picker);
    // A second manager built with initWithDefaultPath starts from the use case's default folder
    // rather than from the stored one.
    EXPECT_EQ(Wait(wizard.initWithDefaultPath()), "/default");
    picker->throwOnStart = false;
    EXPECT_EQ(Wait(wizard.getFolderSetting()), "/again");
    EXPECT_EQ(picker->starts.back(), std::nullopt) << "the default folder does not exist here";
}

// Records each path it is asked to open and always reports success.
class FakeOpener : public OpenFileSystemIF {
public:
    std::vector<std::string> opened;
    Task<bool> openFileSystem(std::string path) override
    {
        opened.push_back(path);
        co_return true;
    }
};

// The panel test relies only on setFolderPath here: each tag is recorded, and the return value
// changed decides whether the folder image is reset.
class FakeGetQdf2 : public GetQdf2UseCaseIF {
public:
    bool changed = true;
    std::vector<std::string> tags;
    Task<void> init(std::string) override { co_return; }
    void registerCallbacks(GetQdf2Callbacks) override {}
    Task<void> startPolling() override { co_return; }
    void endPolling() override {}
    void cancelPolling() override {}
    Task<void> waitUntilEnd(bool) override { co_return; }
    Task<bool> setFolderPath(std::string tag) override
    {
        tags.push_back(tag);
        co_return changed;
    }
};

TEST(SaveFolderPanelTest, OpenTheDayFolderOrTheBaseFolder)
{
    AppTestEnvironment env;
    // The fixed clock makes getNowDate and the day-folder prefix predictable, and the manual timer
    // factory controls the busy period after an open; both are uninstalled at the end of the test.
    FixedWallClock clock(QDateTime(QDate(2026, 7, 8), QTime(9, 0, 0)));
    InstallWallClockForTesting(&clock);
    ManualTimerFactory timers;
    InstallTimerFactoryForTesting(&timers);
    auto persistence = std::make_shared<MemoryPersistence>();
    fs::path base = env.root().path() / "B";
    persistence->texts["AnnotationFileFolderPath"] = base.string();
    auto opener = std::make_shared<FakeOpener>();
    auto useCase = std::make_shared<OpenSaveFolderUseCase>(opener, persistence, Logger("open"));
    ProviderContainer container;
    ProviderRef ref(container);
    auto getQdf2 = std::make_shared<FakeGetQdf2>();
    SaveFolderViewManger panel(ref, useCase, getQdf2);
    EXPECT_EQ(panel.getNowDate(), "20260708");

    LogCapture log;
    // With an empty tag there is no day folder to open, so the base folder B itself is opened and
    // logged.
    Wait(panel.openSaveFolder(""));  // nothing saved today: B
    EXPECT_EQ(opener->opened.back(), base.string());
    EXPECT_TRUE(log.contains("Open folder: " + base.string()));
    fs::create_directories(base / "20260708_room");
    Wait(panel.openSaveFolder("room"));
    EXPECT_EQ(opener->opened.size(), 1u) << "busy for 2 s after an open";
    // The busy period is 2000 ms: at 1999 ms the open is still ignored, and only after the further
    // 1 ms does the day-tag folder open.
    timers.advance(std::chrono::milliseconds(1999));
    Wait(panel.openSaveFolder("room"));
    EXPECT_EQ(opener->opened.size(), 1u);
    timers.advance(std::chrono::milliseconds(1));
    Wait(panel.openSaveFolder("room"));
    EXPECT_EQ(opener->opened.back(), (base / "20260708_room").string());
    timers.advance(std::chrono::seconds(2));
    // A tag with a separator never leads out of B.
    fs::create_directories(env.root().path() / "outside");
    // The tag is combined with the day prefix, and a result that points outside B is not used; B
    // is opened in its place.
    Wait(panel.openSaveFolder("x/../../outside"));
    EXPECT_EQ(opener->opened.back(), base.string());
    timers.advance(std::chrono::seconds(2));

    persistence->failingKeys.insert("AnnotationFileFolderPath");
    Wait(panel.openSaveFolder(""));
    // When the store fails, the opener is still called, with an empty path and after the call
    // returns, so the test waits for it with a five-second limit.
    lumora::test::SpinUntil([&] { return opener->opened.size() == 5; }, std::chrono::seconds(5));
    EXPECT_EQ(opener->opened.back(), "");
    EXPECT_TRUE(log.contains("Error read persistence: "));

    // Tag changes: a moved folder resets the folder picture.
    auto& image = container.notifier(folderImageStateProvider);
    image.showAvailable();
    getQdf2->changed = false;
    // When setFolderPath reports no change, the folder picture stays in its available state; a
    // change resets it to the plain folder image. Every tag reaches the use case, in order.
    Wait(panel.updateTag("same"));
    EXPECT_EQ(image.state(), kSaveFileAvailableFolderImage);
    getQdf2->changed = true;
    Wait(panel.updateTag("new"));
    EXPECT_EQ(image.state(), kFolderImage);
    EXPECT_EQ(getQdf2->tags, (std::vector<std::string>{"same", "new"}));

    InstallTimerFactoryForTesting(nullptr);
    InstallWallClockForTesting(nullptr);
}

TEST(OpenFileSystemTest, ExitCodeDecides)
{
    lumora::test::TempDir dir;
    // The good script succeeds only if it receives exactly one argument equal to "/a b", so the
    // path must be passed as a single argument with its space kept; the bad script writes to
    // stderr and exits 3, and that text shows up in the error log. A program that does not exist
    // yields false.
    fs::path good = dir.write("good-opener", "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = '/a b' ]\n");
    fs::path bad = dir.write("bad-opener", "#!/bin/sh\necho 'no file browser' >&2\nexit 3\n");
    fs::permissions(good, fs::perms::owner_all);
    fs::permissions(bad, fs::perms::owner_all);
    LogCapture log;
    EXPECT_TRUE(Wait(OpenFileSystemMac(Logger("open"), good.string()).openFileSystem("/a b")));
    EXPECT_FALSE(Wait(OpenFileSystemMac(Logger("open"), bad.string()).openFileSystem("/a b")));
    EXPECT_TRUE(log.contains("Error opening Finder: no file browser"));
    EXPECT_FALSE(Wait(OpenFileSystemMac(Logger("open"), (dir.path() / "missing").string()).openFileSystem("/")));
}

} // namespace

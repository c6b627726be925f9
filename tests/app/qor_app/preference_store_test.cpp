// The application's preference store: typed values that survive a restart,
// the failures the readers decide on, and replacement that a crash cannot tear.
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Files/AtomicFile.h"
#include "app/qor_app/Entity/PreferenceKeys.h"
#include "app/qor_app/Model/Driver/PreferenceStore.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/UseCase/AppInitializeUseCase.h"
#include "app/qor_app/Model/UseCase/ConnectionCodeLimitUsecase.h"
#include "app/qor_app/Model/UseCase/ConnectionRestrictionDialogUsecase.h"
#include "app/qor_app/Model/UseCase/GoogleAnalyticsUseCase.h"
#include "app/qor_app/Model/UseCase/SatisfactionSurveyDialogUsecase.h"
#include "app/qor_app/Model/UseCase/SaveFolderUseCases.h"
#include "app/qor_app/Model/UseCase/SaveQdf2Usecase.h"
#include "app/qor_app/UI/ViewModel/SettingViewManager.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;

// The path comes from the shared store, so the tests check the very file the store writes.
std::string PreferencesFile() { return PreferenceStore::shared().path(); }

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What a read answers: the value, "KeyNotFound" or the error text.
template<class T>
std::string Outcome(Task<T> task)
{
    try {
        if constexpr (std::is_same_v<T, std::string>)
            return "text:" + lumora::test::Wait(std::move(task));
        else
            return "int:" + std::to_string(lumora::test::Wait(std::move(task)));
    } catch (const KeyNotFound& error) {
        // KeyNotFound is caught first, so a missing key is reported by its own message and not
        // under the error: prefix.
        return error.what();
    } catch (const std::exception& error) {
        return std::string("error:") + error.what();
    }
}

// The values include a negative number, non-ASCII text and an empty string. After a simulated
// restart each must read back from the file.
TEST(PreferenceStore, ReadsAndWritesAcrossARestart)
{
    AppTestEnvironment environment;
    auto service = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    lumora::test::Wait(service->saveIntDataLocal("ResidentApp", 1));
    lumora::test::Wait(service->saveIntDataLocal("ConnectionCount", -7));
    lumora::test::Wait(service->saveStrDataLocal("AnnotationFileFolderPath", "/home/u/Documents/Corvane Lumora ✓"));
    lumora::test::Wait(service->saveStrDataLocal("CurrentAppVersion", ""));
    lumora::test::Wait(service->saveIntDataLocal("ProjectionBand", 3));
    // The kind a key holds now is the kind written last.
    lumora::test::Wait(service->saveIntDataLocal("ShowProjectorHistory", 0));

    // Dropping the shared store forces the next service to load the file afresh.
    PreferenceStore::resetSharedForTesting(); // a restart
    auto reader = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    struct Case {
        const char* key;
        bool asInt;
        std::string expected;
    };
    // Missing keys give KeyNotFound. Reading a key as the other kind is a different error and not
    // KeyNotFound.
    const Case cases[] = {
        {"ResidentApp", true, "int:1"},
        {"ConnectionCount", true, "int:-7"},
        {"AnnotationFileFolderPath", false, "text:/home/u/Documents/Corvane Lumora ✓"},
        {"CurrentAppVersion", false, "text:"},
        {"ProjectionBand", true, "int:3"},
        {"ShowProjectorHistory", true, "int:0"},
        {"LastCheckedPrivacyStatementVersion", true, "KeyNotFound: key not found"},
        {"ConnectionCodeErrorLockUntil", false, "KeyNotFound: key not found"},
        {"ResidentApp", false, "error:Other Error Occured"},
        {"AnnotationFileFolderPath", true, "error:Other Error Occured"},
    };
    for (const auto& c : cases) {
        std::string outcome = c.asInt ? Outcome(reader->loadIntDataLocal(c.key)) : Outcome(reader->loadStrDataLocal(c.key));
        EXPECT_EQ(outcome, c.expected) << c.key;
    }
    // The file must be readable and writable by its owner only.
    struct stat status {};
    ASSERT_EQ(stat(PreferencesFile().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_STREQ(KeyNotFound::message(), "key not found");
}

// In a fresh store, every key in the key table is missing when read as its own kind.
TEST(PreferenceStore, AFreshStoreHasEveryKeyMissing)
{
    AppTestEnvironment environment;
    auto service = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    for (const auto& key : preference_keys::kAllKeys) {
        const std::string name(key.name);
        std::string outcome = key.kind == preference_keys::Kind::integer ? Outcome(service->loadIntDataLocal(name))
                                                                          : Outcome(service->loadStrDataLocal(name));
        EXPECT_EQ(outcome, "KeyNotFound: key not found") << name;
    }
}

// Every reader of the store over one profile, as the application reads it.
struct ProfileReaders {
    std::shared_ptr<PersistenceServiceIF> store = PersistenceServiceFactory::createPersistenceService(Logger("store"));
    ConnectionCodeLimitUsecase codeLimit{store, Logger("codeLimit")};
    GoogleAnalyticsUseCase analytics{nullptr, store, []() { return AnalyticsPlatformInfo{}; }};
    AppInitializeUseCase initialize{Logger("initialize"), store};
    SatisfactionSurveyDialogUsecase survey{store, Logger("survey")};
    ConnectionRestrictionDialogUsecase restriction{store, Logger("restriction")};
    SaveQdf2Usecase save{nullptr, nullptr, store, Logger("save")};
    SelectSaveLocationUseCase location{Logger("location"), nullptr, store, nullptr, nullptr};

    // The order of these reads fixes the order of the log records compared in the second half of
    // the test below.
    void readAll()
    {
        using lumora::test::Wait;
        Wait(codeLimit.getConnectionCodeAttemptCount());
        Wait(codeLimit.getLockUntil());
        Wait(analytics.getConnectionCount());
        Wait(initialize.checkPrivacyStatement());
        Wait(initialize.checkUsageSurveyAnswered());
        Wait(initialize.checkSaveFolderPath());
        Wait(initialize.getUsageSurveyParam());
        Wait(survey.getNotShowSatisfactionSurveyDialogFlag());
        Wait(survey.getAnsweredSatisfactionSurveyFlag());
        Wait(restriction.getNotShowConnectionRestrictionDialogFlag());
        Wait(save.updateSaveFolderPath(""));
        Wait(location.getFolderPath());
    }
};

// Keeps the records at or above the given level, in the order they were logged.
std::vector<LogRecord> RecordsFrom(const lumora::test::LogCapture& log, LogLevel lowest)
{
    std::vector<LogRecord> found;
    for (const auto& record : log.records())
        if (record.level >= lowest)
            found.push_back(record);
    return found;
}

// The fresh profile runs in its own scope, so its environment and log capture end before the
// second profile starts.
TEST(PreferenceStore, AFreshProfileIsReadWithoutWarningsAndBadValuesStillWarn)
{
    {
        AppTestEnvironment environment;
        lumora::test::LogCapture log;
        ProfileReaders readers;
        readers.readAll();
        // Any warning or error on a fresh profile fails the test and names its tag.
        for (const auto& record : RecordsFrom(log, LogLevel::warn))
            ADD_FAILURE() << record.tag << ": " << record.message;
        EXPECT_TRUE(log.contains("Failed to load the connection code attempt count: KeyNotFound"))
            << "still told at debug level";
    }
    // A value of the other kind is a fault, told at the reader's level.
    AppTestEnvironment environment;
    ProfileReaders readers;
    // Three keys get the wrong kind: the count and the privacy version are written as text, and
    // the folder path as an integer.
    lumora::test::Wait(readers.store->saveStrDataLocal(std::string(preference_keys::ConnectionCount.name), "many"));
    lumora::test::Wait(
        readers.store->saveStrDataLocal(std::string(preference_keys::LastCheckedPrivacyStatementVersion.name), "1"));
    lumora::test::Wait(readers.store->saveIntDataLocal(std::string(preference_keys::AnnotationFileFolderPath.name), 1));
    // The capture starts after the writes, so only the reads' records are compared.
    lumora::test::LogCapture log;
    readers.readAll();
    std::vector<std::pair<std::string, LogLevel>> told;
    for (const auto& record : RecordsFrom(log, LogLevel::warn))
        told.emplace_back(record.tag, record.level);
    // Each wrong-kind read logs a PlistIO error followed by the reader's own record at that
    // reader's level. That makes five pairs, ten records in all.
    const std::vector<std::pair<std::string, LogLevel>> expected{
        {"PlistIO", LogLevel::error}, {"GoogleAnalyticsUseCase", LogLevel::error},
        {"PlistIO", LogLevel::error}, {"initialize", LogLevel::warn},
        {"PlistIO", LogLevel::error}, {"initialize", LogLevel::warn},
        {"PlistIO", LogLevel::error}, {"save", LogLevel::error},
        {"PlistIO", LogLevel::error}, {"location", LogLevel::error}};
    EXPECT_EQ(told, expected);
}

// Truncated JSON, plain text, an array, a bare string and an empty file must each read as an empty
// store.
TEST(PreferenceStore, UnreadableFilesReadAsEmptyAndAreReplacedAtTheNextWrite)
{
    const char* contents[] = {"{\"ResidentApp\": 1", "not json at all", "[1, 2, 3]", "\"text\"", ""};
    for (const char* content : contents) {
        AppTestEnvironment environment;
        std::filesystem::create_directories(std::filesystem::path(PreferencesFile()).parent_path());
        std::ofstream(PreferencesFile()) << content;
        // The reset makes the store load the planted file rather than keep what it held.
        PreferenceStore::resetSharedForTesting();
        auto service = PersistenceServiceFactory::createPersistenceService(Logger("test"));
        EXPECT_EQ(Outcome(service->loadIntDataLocal("ResidentApp")), "KeyNotFound: key not found") << content;
        lumora::test::Wait(service->saveStrDataLocal("CurrentAppVersion", "1.02"));
        // After one write the file holds only that key, so the unreadable content is gone.
        auto written = nlohmann::json::parse(ReadAll(PreferencesFile()));
        EXPECT_EQ(written, (nlohmann::json{{"CurrentAppVersion", "1.02"}})) << content;
    }
}

// The folder is made read-only, so the next write cannot replace the file in it.
TEST(PreferenceStore, AFailedWriteRaisesAndKeepsTheOldValue)
{
    AppTestEnvironment environment;
    auto service = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    lumora::test::Wait(service->saveIntDataLocal("ResidentApp", 1));
    const auto folder = std::filesystem::path(PreferencesFile()).parent_path();
    std::filesystem::permissions(folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
                                 std::filesystem::perm_options::replace);
    // With rights that ignore folder permissions the folder stays writable. The permissions are
    // restored before the test is skipped.
    if (access(folder.c_str(), W_OK) == 0) {
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
        GTEST_SKIP() << "running with rights that ignore folder permissions";
    }
    try {
        lumora::test::Wait(service->saveIntDataLocal("ResidentApp", 0));
        ADD_FAILURE() << "the write must fail";
    } catch (const std::exception& error) {
        // The failure comes out as the plist write error text.
        EXPECT_EQ(std::string(error.what()), "plist write Exception: plist writing failed");
    }
    // The rights are restored before the read and before the environment ends.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace);
    // The failed write left the old value of 1 in place.
    EXPECT_EQ(Outcome(service->loadIntDataLocal("ResidentApp")), "int:1");
}

TEST(PreferenceStore, ACrashBetweenTemporaryFileAndRenameKeepsTheOldContent)
{
    AppTestEnvironment environment;
    auto service = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    lumora::test::Wait(service->saveStrDataLocal("AnnotationFileFolderPath", "/old"));
    const std::string before = ReadAll(PreferencesFile());

    // The fork lets the abort kill only the child while the test goes on in the parent.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The hook fires after the temporary file is written but before it replaces the
        // preferences file, so the child dies between the two steps.
        lumora::platform::SetAtomicWriteBeforeRenameHookForTesting([](const std::string&) { std::abort(); });
        PlistIO io;
        io.writeString("AnnotationFileFolderPath", "/new");
        _exit(0); // not reached
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The child must end by SIGABRT, which shows the hook ran.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child must die before the rename";
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    // The file is byte for byte what it was before the child's write.
    EXPECT_EQ(ReadAll(PreferencesFile()), before);
    // A fresh store read from disk also sees the old value.
    PreferenceStore::resetSharedForTesting();
    auto reader = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    EXPECT_EQ(Outcome(reader->loadStrDataLocal("AnnotationFileFolderPath")), "text:/old");
}

} // namespace

// Connection records and value sets, the SSID history file and the
// do-not-show-again flag of the access-point question.
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <stdexcept>

#include "Platform/Paths/Paths.h"
#include "app/qor_app/Entity/AppEntities.h"
#include "app/qor_app/Model/Driver/SSIDHistoryIODriver.h"
#include "app/qor_app/Model/Gateway/PersistenceService.h"
#include "app/qor_app/Model/UseCase/ConnectionRestrictionDialogUsecase.h"
#include "support/AppTestEnvironment.h"

namespace {

using namespace lumora::app;
using lumora::test::AppTestEnvironment;
using lumora::test::LogCapture;
using lumora::test::Wait;

// Reads the whole file in binary mode so that CR bytes reach the assertions unchanged. A path that
// cannot be opened yields an empty string rather than an error.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Joins the application support folder for the bundle identifier and a file name with "/". The
// SSID and flag tests expect their files in this folder.
std::string SupportFile(const char* name)
{
    return lumora::platform::ApplicationSupportFolder("com.corvane.projector.lumora") + "/" + name;
}

// Each value set is checked two ways: by its integer value and by its "Type.member" text form. For
// example, TextOf(PjStatus::using_) must print "PjStatus.using", without the trailing underscore
// of the member name.
TEST(ConnectionValueSets, NumbersAndTextForms)
{
    EXPECT_EQ(TextOf(PjStatus::using_), "PjStatus.using");
    EXPECT_EQ(static_cast<int>(PjStatus::nothing), 7);
    EXPECT_EQ(static_cast<int>(BandwidthControl::mbps25), 8);
    EXPECT_EQ(TextOf(BandwidthControl::kbps256), "BandwidthControl.kbps256");
    EXPECT_EQ(static_cast<int>(ConnectFailedReason::other), 7);
    EXPECT_EQ(TextOf(ConnectFailedReason::searchFailedWhenWirelessManualMode),
              "ConnectFailedReason.searchFailedWhenWirelessManualMode");
    EXPECT_EQ(static_cast<int>(DisconnectReason::other), 4);
    EXPECT_EQ(static_cast<int>(SecurityType::needPassphrase), 2);
    EXPECT_EQ(static_cast<int>(OtherAppInfo::tqls), 3);
    EXPECT_EQ(static_cast<int>(SearchResult::errorNicNotFound), 2);
    EXPECT_EQ(static_cast<int>(SaveFileErrorCode::otherError), 2);
    EXPECT_EQ(static_cast<int>(ConnectMode::easy), 1);
    EXPECT_EQ(static_cast<int>(ProjectionStatus::stop), 1);
    EXPECT_EQ(static_cast<int>(ConnectionViewStatus::rwdVersionError), 15);
    EXPECT_EQ(TextOf(ConnectionViewStatus::showConnectionRestrictionDialog),
              "ConnectionViewStatus.showConnectionRestrictionDialog");
    EXPECT_EQ(TextOf(FirewallSettingResult::success), "FirewallSettingResult.success");
}

TEST(ConnectionValueSets, ErrorCodesKeepTheirNumbersAndSkipFive)
{
    // The table pairs every listed error code with its expected integer. The numbers jump from 4
    // to 6.
    const std::vector<std::pair<ErrorCode, int>> table{
        {ErrorCode::unknown, 0}, {ErrorCode::libraryNotFound, 1}, {ErrorCode::QuorvUtilsInitializeInternalError, 2},
        {ErrorCode::disconnectError, 3}, {ErrorCode::connectionCodeSearchError, 4},
        {ErrorCode::ipAddressConnectError, 6}, {ErrorCode::callbackManageConnectionViewError, 7},
        {ErrorCode::showPassPhraseDialogError, 8}, {ErrorCode::showKeyWordDialogError, 9},
        {ErrorCode::showConnectionListDialogError, 10}, {ErrorCode::showConnectionRestrictionDialogError, 11},
        {ErrorCode::connectedError, 12}};
    for (auto [code, number] : table) {
        EXPECT_EQ(static_cast<int>(code), number) << TextOf(code);
        // This checks the table itself, so an entry numbered 5 cannot be added without this test
        // failing.
        EXPECT_NE(number, 5);
    }
    EXPECT_EQ(TextOf(ErrorCode::ipAddressConnectError), "ErrorCode.ipAddressConnectError");
}

TEST(ConnectionValueSets, InitializeResultFromId)
{
    // Ids run from 3 down to -3, then -5 and -6. There is no result for -4.
    const std::vector<std::pair<int, InitializeResult>> table{
        {3, InitializeResult::successAudioDriverLoadFailedandNothingEasyNic},
        {2, InitializeResult::successAudioDriverLoadError}, {1, InitializeResult::successNothingEasyNic},
        {0, InitializeResult::success}, {-1, InitializeResult::engineInitalizeError},
        {-2, InitializeResult::driverandServiceError}, {-3, InitializeResult::otherMutexError},
        {-5, InitializeResult::myMutexError}, {-6, InitializeResult::internalError}};
    // The mapping must round-trip: the id gives the result, and InitializeResultId on that result
    // gives the same id back.
    for (auto [id, result] : table) {
        EXPECT_EQ(InitializeResultFromId(id), result) << id;
        EXPECT_EQ(InitializeResultId(result), id);
    }
    // Ids outside the table, including the gap at -4, must throw std::invalid_argument. For -4 the
    // message must be exactly "Invalid id: -4".
    for (int bad : {-4, 4, -7, 100}) {
        try {
            InitializeResultFromId(bad);
            // This is reached only when no exception was thrown.
            ADD_FAILURE() << bad;
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(std::string(error.what()), "Invalid id: " + std::to_string(bad));
        }
    }
}

TEST(ConnectionRecords, PjInfoHasIdentityEqualityAndItsTextForm)
{
    PjInfo a;
    a.id = 7;
    a.ssid = "AP-7";
    a.name = "Room 7";
    a.ipAddress = "192.0.2.7";
    a.uniqInfo = "00-11-22-33-44-55";
    a.pjStatus = PjStatus::appUsing;
    a.securityType = SecurityType::needPassphrase;
    a.needKeyword = true;
    a.randomData = "ab";
    a.otherAppInfo = OtherAppInfo::rwd;
    a.nRWDVersion = 2;
    PjInfo b = a;
    // A field-for-field copy compares unequal while the object equals itself. PjInfo equality
    // therefore goes by object identity, not by field values.
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
    // The three flags that were never set print as false. Booleans print as true or false, and
    // enum fields print in their "Type.member" form.
    EXPECT_EQ(a.toString(),
              "PjInfo{id: 7, ssid: AP-7, name: Room 7, ipAddress: 192.0.2.7, uniqInfo: 00-11-22-33-44-55, "
              "pjStatus: PjStatus.appUsing, securityType: SecurityType.needPassphrase, needKeyword: true, "
              "isFindManualMode: false, isFindEasyMode: false, bNetworkPathWireless: false, randomData: ab, "
              "otherAppInfo: OtherAppInfo.rwd, nRWDVersion: 2}");
}

TEST(ConnectionRecords, ManagedConnectionInfoValueSemantics)
{
    ConnectionHistoryInfo entry;
    entry.pjName = "P";
    entry.lastConnectionDate = "01/02 24:15";
    ManagedConnectionInfo row{3, entry, ConnectionListState::connected, ""};
    ManagedConnectionInfo same = row;
    // ManagedConnectionInfo compares by value: a copy is equal and hashes the same.
    EXPECT_EQ(row, same);
    EXPECT_EQ(row.hashCode(), same.hashCode());
    // Each candidate differs from row in one respect only: the nickname inside the history entry,
    // the list state, the error message, or the index (4 instead of 3).
    for (ManagedConnectionInfo other : {row.copyWith(entry.copyWith({}, "nick")),
                                        row.copyWith({}, ConnectionListState::connectionFailed),
                                        row.copyWith({}, {}, "boom"), ManagedConnectionInfo{4, entry, row.connectionState, ""}}) {
        EXPECT_NE(row, other);
        // The hash must differ too, not just the equality result, for each of these four changes.
        EXPECT_NE(row.hashCode(), other.hashCode());
    }
    // Fields never set print empty, isConnectedManual and isPinned print false, and pinIndex
    // prints -1. The nested history entry prints index 0.
    EXPECT_EQ(row.toString(),
              "ManagedConnectionInfo(index: 3, connectionHistoryInfo: ConnectionHistoryInfo(index: 0, pjName: P, "
              "lastConnectionDate: 01/02 24:15, ipAddress: , ssid: , uniqInfo: , nickname: , isConnectedManual: "
              "false, isPinned: false, pinIndex: -1), connectionState: ConnectionListState.connected, "
              "errrorMessage: )");
}

TEST(SSIDHistory, FirstStartCreatesTheFileAndItsFolder)
{
    AppTestEnvironment environment;
    LogCapture logs;
    const std::string path = SupportFile("ssid_history.dat");
    // The test starts with no support folder, so create() must make the folder as well as the
    // file.
    ASSERT_FALSE(std::filesystem::exists(std::filesystem::path(path).parent_path()));
    // The file it creates is empty, and its creation is logged with the full path.
    auto driver = Wait(SSIDHistoryIODriver::create());
    EXPECT_EQ(driver->filePath, path);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(ReadAll(path), "");
    EXPECT_TRUE(logs.contains("Created file: " + path));
    // An empty history matches nothing, not even the empty string.
    EXPECT_FALSE(Wait(driver->checkContainsSSID("any")));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("")));
}

TEST(SSIDHistory, AddsOnceCaseSensitiveAndInOrder)
{
    AppTestEnvironment environment;
    LogCapture logs;
    auto driver = Wait(SSIDHistoryIODriver::create());
    Wait(driver->addSSID("Office"));
    // Adding "Office" a second time writes nothing; it only logs that the SSID is already present.
    // Adding "office" is a separate entry because the comparison is case-sensitive.
    Wait(driver->addSSID("Office"));
    Wait(driver->addSSID("office"));
    Wait(driver->addSSID("Café ☕"));
    // Entries are written in the order they were added, each followed by "\n". The non-ASCII name
    // is written back byte for byte.
    EXPECT_EQ(ReadAll(driver->filePath), "Office\noffice\nCafé ☕\n");
    EXPECT_TRUE(logs.contains("SSID \"Office\" added to the history."));
    EXPECT_TRUE(logs.contains("SSID \"Office\" has already been added to the history."));
    EXPECT_TRUE(Wait(driver->checkContainsSSID("office")));
    // A lookup must match a whole line exactly. Case differences, a trailing space and a prefix
    // all fail.
    EXPECT_FALSE(Wait(driver->checkContainsSSID("OFFICE")));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("Office ")));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("Offic")));
}

TEST(SSIDHistory, MatchesLinesWithEveryLineEnd)
{
    AppTestEnvironment environment;
    const std::string path = SupportFile("ssid_history.dat");
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The file is written in advance with an LF end, a CRLF end, a lone CR end, and a last line
    // with no end at all.
    std::ofstream(path, std::ios::binary) << "lf\ncrlf\r\ncr\rlast";
    auto driver = Wait(SSIDHistoryIODriver::create());
    EXPECT_EQ(ReadAll(path), "lf\ncrlf\r\ncr\rlast"); // an existing file is kept
    // Every one of the four line-end forms splits entries, and the unterminated last line still
    // counts.
    for (const char* ssid : {"lf", "crlf", "cr", "last"})
        EXPECT_TRUE(Wait(driver->checkContainsSSID(ssid))) << ssid;
    // "crlf\r" fails because the CR belongs to the line end. "" and "\n" fail because there is no
    // empty line. "cr\rlast" fails because the CR splits it into two entries.
    for (const char* ssid : {"crlf\r", "", "\n", "cr\rlast"})
        EXPECT_FALSE(Wait(driver->checkContainsSSID(ssid))) << ssid;
}

TEST(SSIDHistory, ASSIDHoldingALineEndIsNotWritten)
{
    AppTestEnvironment environment;
    LogCapture logs;
    auto driver = Wait(SSIDHistoryIODriver::create());
    // An SSID holding "\n" or "\r" is refused and only logged, since writing it would make it read
    // back as two separate entries.
    Wait(driver->addSSID("a\nb"));
    Wait(driver->addSSID("c\rd"));
    EXPECT_EQ(ReadAll(driver->filePath), "");
    // Neither the whole name nor its first piece was stored.
    EXPECT_FALSE(Wait(driver->checkContainsSSID("a")));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("a\nb")));
    EXPECT_TRUE(logs.contains("holds a line end"));
}

TEST(SSIDHistory, AFileThatCannotBeCreatedMakesTheDriverInert)
{
    AppTestEnvironment environment;
    LogCapture logs;
    // The data folder is a plain file, so nothing can be created below it
    // (a read-only folder would not stop a privileged test run).
    const auto data = environment.root() / "data";
    std::ofstream(data.string()) << "not a folder";
    // create() still returns a driver even though its file could not be made.
    auto driver = Wait(SSIDHistoryIODriver::create());
    EXPECT_TRUE(logs.contains("Failed to create file: "));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("x")));
    // With no file, adding does not throw and stores nothing, so the lookup stays false.
    EXPECT_NO_THROW(Wait(driver->addSSID("x")));
    EXPECT_FALSE(Wait(driver->checkContainsSSID("x")));
    // The plain file standing in for the folder is left as it was.
    EXPECT_EQ(ReadAll(data.string()), "not a folder");
}

TEST(ConnectionRestrictionFlag, StoredFlagAndStickyTrue)
{
    AppTestEnvironment environment;
    LogCapture logs;
    ConnectionRestrictionDialogUsecase first(Logger("test"));
    // The flag is stored under the integer key "NotShowConnectionRestrictionDialog". When nothing
    // is stored, reading it gives false.
    EXPECT_FALSE(Wait(first.getNotShowConnectionRestrictionDialogFlag())); // nothing stored
    Wait(first.saveNotShowConnectionRestrictionDialogFlag(true));
    EXPECT_TRUE(Wait(first.getNotShowConnectionRestrictionDialogFlag()));

    ConnectionRestrictionDialogUsecase second(Logger("test"));
    // A new use-case object reads the true written by the first one, so the value lives in the
    // persistence store.
    EXPECT_TRUE(Wait(second.getNotShowConnectionRestrictionDialogFlag()));
    Wait(second.saveNotShowConnectionRestrictionDialogFlag(false));
    EXPECT_TRUE(Wait(second.getNotShowConnectionRestrictionDialogFlag())); // stays true once read as set
    auto store = PersistenceServiceFactory::createPersistenceService(Logger("test"));
    // The store holds 0 after the false save. The true reading above therefore comes from the
    // object itself, not from the stored value.
    EXPECT_EQ(Wait(store->loadIntDataLocal("NotShowConnectionRestrictionDialog")), 0);

    ConnectionRestrictionDialogUsecase third(Logger("test"));
    // A fresh object reads the stored 0 and reports false.
    EXPECT_FALSE(Wait(third.getNotShowConnectionRestrictionDialogFlag()));
}

} // namespace

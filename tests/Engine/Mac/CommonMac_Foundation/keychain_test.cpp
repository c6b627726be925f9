// Keychain wrapper over the in-memory store: current items, the migration of
// legacy items, and items outside our stores left alone.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "CKeyChainWrapper.h"
#include "Platform/Keychain/Keychain.h"
#include "tests/Engine/common/RecordingLog.h"
#include "tests/support/TempDir.h"
#include "support/ScopedTestHook.h"
#include "support/SecretForms.h"

namespace {

using lumora::platform::MemoryKeychain;
using lumora::test::RecordingLog;

// Status codes the wrapper returns; success is 0 throughout.
constexpr int kParameterError = -50;
constexpr int kItemNotFound = -25300;
constexpr int kDuplicateItem = -25299;

// A string object released when the test ends.
struct Text {
    explicit Text(const char* utf8) : ref(lumora::platform::StringCreateWithUTF8(utf8)) {}
    ~Text() { CFRelease(ref); }
    CFStringRef ref;
};

std::string Utf8(CFStringRef text) { return lumora::platform::StringToUTF8(text); }

// Members are built in declaration order. The store exists before the hook installs it, and the
// recording log is attached before the wrapper is built. On destruction the wrapper goes first,
// before the log, the hook and the store.
class KeychainTest : public ::testing::Test {
protected:
    size_t Current(const char* account) const
    {
        // Counts only current items under the wrapper's own service name, so legacy and foreign
        // items are not included.
        return m_store.CountItems(MemoryKeychain::kCurrentStore, kKeyChainService, account);
    }

    MemoryKeychain m_store;
    lumora::test::ScopedTestHook<lumora::platform::Keychain*> m_installed{lumora::platform::InstallKeychainForTesting,
                                                                          &m_store};
    // Records what is written to g_pPrjSearchLog during each test, for the log test.
    RecordingLog m_log{&g_pPrjSearchLog};
    CKeyChainWrapper m_wrapper;
};

TEST_F(KeychainTest, AddContainsCopyRemove)
{
    Text account("ProjectorNet-1"), passphrase("s3cret pass");
    // The flag starts true, so false shows that ContainsItem wrote it.
    bool found = true;
    EXPECT_EQ(m_wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_FALSE(found);

    EXPECT_EQ(m_wrapper.AddItem(passphrase.ref, account.ref), 0);
    EXPECT_EQ(Current("ProjectorNet-1"), 1u);
    // A second AddItem for the same account gives kDuplicateItem and leaves the single item.
    EXPECT_EQ(m_wrapper.AddItem(passphrase.ref, account.ref), kDuplicateItem);
    EXPECT_EQ(m_wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_TRUE(found);

    CFStringRef copied = nullptr;
    // CopyPassword hands back a new string that the caller releases.
    EXPECT_EQ(m_wrapper.CopyPassword(&copied, account.ref), 0);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(Utf8(copied), "s3cret pass");
    CFRelease(copied);

    EXPECT_EQ(m_wrapper.RemoveItem(account.ref), 0);
    // Removing twice: the second finds nothing and returns kItemNotFound.
    EXPECT_EQ(m_wrapper.RemoveItem(account.ref), kItemNotFound);
    EXPECT_EQ(m_wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_FALSE(found);
}

TEST_F(KeychainTest, MissingItemsAndNullArguments)
{
    Text account("Nobody"), passphrase("pw");
    CFStringRef copied = nullptr;
    // A missing item gives kItemNotFound and leaves the output null.
    EXPECT_EQ(m_wrapper.CopyPassword(&copied, account.ref), kItemNotFound);
    EXPECT_EQ(copied, nullptr);

    bool found = true;
    struct Case {
        const char* name;
        int status;
    };
    // The calls run in the order listed, each with one null argument, and each must return
    // kParameterError.
    const Case cases[] = {
        {"AddItem null pass phrase", m_wrapper.AddItem(nullptr, account.ref)},
        {"AddItem null account", m_wrapper.AddItem(passphrase.ref, nullptr)},
        {"ContainsItem null account", m_wrapper.ContainsItem(nullptr, &found)},
        {"ContainsItem null flag", m_wrapper.ContainsItem(account.ref, nullptr)},
        {"RemoveItem null", m_wrapper.RemoveItem(nullptr)},
        {"CopyPassword null output", m_wrapper.CopyPassword(nullptr, account.ref)},
        {"CopyPassword null account", m_wrapper.CopyPassword(&copied, nullptr)},
        {"legacy contains null", m_wrapper.ContainsItemUseSecKeychain(nullptr, &found)},
        {"legacy copy null output", m_wrapper.CopyPasswordUseSecKeychain(nullptr, account.ref)},
        {"legacy copy null account", m_wrapper.CopyPasswordUseSecKeychain(&copied, nullptr)},
        {"legacy remove null", m_wrapper.RemoveItemUseSecKeychain(nullptr)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, kParameterError) << c.name;
    // found ends false: at least one of the calls that got the flag with a null account clears it.
    EXPECT_FALSE(found);
    EXPECT_EQ(copied, nullptr);
    EXPECT_EQ(Current("Nobody"), 0u) << "a null pass phrase adds nothing";
}

TEST_F(KeychainTest, PassphraseThatIsNotTextIsAnErrorNotAnEmptySuccess)
{
    // Two bytes that are not valid UTF-8 are stored as the current item.
    m_store.Add(kKeyChainService, "Broken", std::string("\xff\xfe", 2));
    m_store.AddLegacyItem("Old Service", "Broken", "");
    Text account("Broken");
    CFStringRef copied = nullptr;
    // Both lookups report kKeyChainUnreadableData and hand back no string.
    EXPECT_EQ(m_wrapper.CopyPassword(&copied, account.ref), kKeyChainUnreadableData);
    EXPECT_EQ(m_wrapper.CopyPasswordUseSecKeychain(&copied, account.ref), kKeyChainUnreadableData);
    EXPECT_EQ(copied, nullptr);
}

// What the network manager does when it joins: current item first, else the
// legacy one, which is taken and removed; after the join the pass phrase is
// stored as a current item.
TEST_F(KeychainTest, LegacyItemsAreMigrated)
{
    // Two legacy services hold the same account, alongside a foreign item for that account and a
    // legacy item for another account.
    m_store.AddLegacyItem("Earlier Service A", "Hall-7", "legacy phrase");
    m_store.AddLegacyItem("Earlier Service B", "Hall-7", "other phrase");
    m_store.AddForeignItem("Some Other App", "Hall-7", "not ours");
    m_store.AddLegacyItem("Earlier Service A", "Hall-8", "keep me");
    Text account("Hall-7");

    bool found = true;
    ASSERT_EQ(m_wrapper.ContainsItem(account.ref, &found), 0);
    ASSERT_FALSE(found);
    ASSERT_EQ(m_wrapper.ContainsItemUseSecKeychain(account.ref, &found), 0);
    ASSERT_TRUE(found);
    CFStringRef legacy = nullptr;
    // With two legacy matches, the copy returns the one added first.
    ASSERT_EQ(m_wrapper.CopyPasswordUseSecKeychain(&legacy, account.ref), 0);
    ASSERT_NE(legacy, nullptr);
    EXPECT_EQ(Utf8(legacy), "legacy phrase") << "the first match";
    // One call removes every legacy item of the account, across legacy services.
    EXPECT_EQ(m_wrapper.RemoveItemUseSecKeychain(account.ref), 0);

    // Both legacy items of the account are gone; the other account's stays,
    // and the other application's item was neither read nor deleted.
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kLegacyStore, "Earlier Service A", "Hall-7"), 0u);
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kLegacyStore, "Earlier Service B", "Hall-7"), 0u);
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kLegacyStore, "Earlier Service A", "Hall-8"), 1u);
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kForeignStore, "Some Other App", "Hall-7"), 1u);
    EXPECT_EQ(m_wrapper.ContainsItemUseSecKeychain(account.ref, &found), 0);
    EXPECT_FALSE(found);

    // The copied legacy string becomes the current item, then the test releases its copy.
    ASSERT_EQ(m_wrapper.AddItem(legacy, account.ref), 0);
    CFRelease(legacy);
    CFStringRef current = nullptr;
    ASSERT_EQ(m_wrapper.CopyPassword(&current, account.ref), 0);
    EXPECT_EQ(Utf8(current), "legacy phrase");
    CFRelease(current);

    // A changed pass phrase is stored by removing and adding again.
    Text changed("new phrase");
    EXPECT_EQ(m_wrapper.AddItem(changed.ref, account.ref), kDuplicateItem);
    EXPECT_EQ(m_wrapper.RemoveItem(account.ref), 0);
    EXPECT_EQ(m_wrapper.AddItem(changed.ref, account.ref), 0);
    // Still one current item after the change.
    EXPECT_EQ(Current("Hall-7"), 1u);
}

TEST_F(KeychainTest, OnlyOurStoresAreSeen)
{
    // A foreign item under the wrapper's own service name is still not one of ours: neither the
    // current nor the legacy lookup sees it.
    m_store.AddForeignItem(kKeyChainService, "Shared-Name", "foreign secret");
    m_store.AddForeignItem("Some Other App", "Shared-Name", "foreign secret 2");
    Text account("Shared-Name");
    bool found = true;
    CFStringRef copied = nullptr;
    EXPECT_EQ(m_wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(m_wrapper.ContainsItemUseSecKeychain(account.ref, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(m_wrapper.CopyPasswordUseSecKeychain(&copied, account.ref), kItemNotFound);
    // The legacy remove returns 0 when nothing matched, while RemoveItem on a missing current item
    // returns kItemNotFound. Both foreign items stay.
    EXPECT_EQ(m_wrapper.RemoveItemUseSecKeychain(account.ref), 0) << "none matched";
    EXPECT_EQ(m_wrapper.RemoveItem(account.ref), kItemNotFound);
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kForeignStore, kKeyChainService, "Shared-Name"), 1u);
    EXPECT_EQ(m_store.CountItems(MemoryKeychain::kForeignStore, "Some Other App", "Shared-Name"), 1u);
}

TEST_F(KeychainTest, LogLinesCarryStatusButNeverThePassphrase)
{
    Text account("Logged-Net"), passphrase("TopSecretPhrase");
    // One successful add, one copy and one failed add, so the log holds lines with both success
    // and failure status.
    ASSERT_EQ(m_wrapper.AddItem(passphrase.ref, account.ref), 0);
    CFStringRef copied = nullptr;
    ASSERT_EQ(m_wrapper.CopyPassword(&copied, account.ref), 0);
    CFRelease(copied);
    EXPECT_EQ(m_wrapper.AddItem(nullptr, account.ref), kParameterError);

    // Lines carry the method name and Start/Finish markers with the status as nRet=; the failed
    // null add logs nRet=-50.
    EXPECT_TRUE(m_log.Contains("CKeyChainWrapper::AddItem"));
    EXPECT_TRUE(m_log.Contains("Start. nRet=0"));
    EXPECT_TRUE(m_log.Contains("Finish. nRet=0"));
    EXPECT_TRUE(m_log.Contains(" nRet=-50"));
    // Each recorded line is checked for the pass phrase in every form FindSecret looks for; a line
    // holding none of them gives an empty result.
    for (const std::string& line : m_log.Lines())
        EXPECT_EQ(lumora::test::FindSecret(line, "TopSecretPhrase"), "") << line;
}

// Without a reachable session bus the default choice is the in-memory store,
// and nothing is written to disk.
TEST(KeychainBackend, NoSecretServiceWithoutASessionBus)
{
    // An address naming a socket that does not exist must give no backend.
    lumora::test::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumora-test-bus");
    EXPECT_EQ(lumora::platform::CreateSecretServiceKeychain(), nullptr);
    // With the address unset and the runtime folder an empty temporary one, the fallback to a bus
    // socket in XDG_RUNTIME_DIR finds nothing too, so again there is no backend.
    lumora::test::ScopedEnv noBus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    lumora::test::TempDir runtime;
    lumora::test::ScopedEnv noRuntimeBus("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(lumora::platform::CreateSecretServiceKeychain(), nullptr);
}

// A private session bus of our own (a unix socket in a temporary folder),
// optionally offering a Secret Service that would be started on demand.
class PrivateSessionBus {
public:
    PrivateSessionBus(const lumora::test::TempDir& dir, bool offerSecrets)
    {
        // The services folder is made either way; only when secrets are offered does it get a
        // service file for org.freedesktop.secrets.
        std::filesystem::create_directories(dir / "services");
        if (offerSecrets) {
            // Exec=/bin/false lists the name as activatable though nothing could start it. A
            // backend is still expected, so the choice rests on the bus offering the name, not on
            // a running service.
            std::ofstream(dir / "services" / "org.freedesktop.secrets.service")
                << "[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/false\n";
        }
        // The config adds the services folder as a servicedir, so the bus reads any service file
        // in it.
        std::ofstream(dir / "session.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (dir / "bus").string() << "</listen><servicedir>" << (dir / "services").string()
            << "</servicedir><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/>"
               "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
               "<allow receive_sender=\"*\"/><allow own=\"*\"/></policy></busconfig>\n";
        // If the pipe cannot be made, no daemon starts and the address stays empty, which the test
        // asserts against.
        int output[2];
        if (pipe(output) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(output[1], STDOUT_FILENO);
            close(output[0]);
            std::string config = "--config-file=" + (dir / "session.conf").string();
            // The daemon prints its address on descriptor 1, now the pipe's write end.
            execl(kDaemon, kDaemon, config.c_str(), "--nofork", "--print-address=1", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(output[1]);
        FILE* reader = fdopen(output[0], "r");
        char line[1024] = {};
        // Only the first line is read, with its trailing CR or LF cut off; no line at all leaves
        // the address empty.
        if (reader && std::fgets(line, sizeof line, reader))
            m_address = std::string(line).substr(0, std::string(line).find_first_of("\r\n"));
        if (reader)
            std::fclose(reader);
    }
    ~PrivateSessionBus()
    {
        // SIGTERM and then waitpid, so the daemon has ended and been reaped before the test's
        // temporary folder is removed.
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Address() const { return m_address; }
    static bool Available() { return access(kDaemon, X_OK) == 0; }

private:
    static constexpr const char* kDaemon = "/usr/bin/dbus-daemon";
    pid_t m_pid = -1;
    std::string m_address;
};

TEST(KeychainBackend, SecretServiceIsChosenOnlyWhereTheBusOffersOne)
{
    if (!PrivateSessionBus::Available())
        GTEST_SKIP() << "no dbus-daemon";
    // Each case gets a fresh folder and bus. At the end of each pass the address variable is
    // restored first, then the bus ends, then the folder goes.
    for (bool offered : {false, true}) {
        lumora::test::TempDir dir;
        PrivateSessionBus bus(dir, offered);
        ASSERT_FALSE(bus.Address().empty());
        lumora::test::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str());
        // A backend exists exactly when the bus offers the secrets name.
        EXPECT_EQ(lumora::platform::CreateSecretServiceKeychain() != nullptr, offered);
    }
}

} // namespace

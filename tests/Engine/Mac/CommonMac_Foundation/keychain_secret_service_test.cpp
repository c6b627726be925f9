// The Secret Service backend of the keychain against a real service: a
// private session bus and gnome-keyring-daemon, unlocked with a test
// password, in a temporary home. Items are stored, read, migrated from the
// legacy store and deleted through the backend and CKeyChainWrapper; both
// daemons end by their process ids when the tests are done.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Engine/Mac/CommonMac_Foundation/CKeyChainWrapper.h"
#include "Platform/Keychain/Keychain.h"
#include "support/ChildEnd.h"
#include "support/ScopedTestHook.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

namespace {

// Absolute paths: the suite checks both for execute permission before starting anything and skips
// when either is missing.
constexpr const char* kBusDaemon = "/usr/bin/dbus-daemon";
constexpr const char* kKeyringDaemon = "/usr/bin/gnome-keyring-daemon";
// Fed to the keyring daemon's standard input; the login keyring it creates is unlocked with it.
constexpr const char* kTestPassword = "lumora-test-keyring";

// The legacy store's schema as earlier versions wrote it, for seeding an item
// to migrate.
const SecretSchema kLegacySchema = {
    "com.corvane.projector.lumora.LegacyWirelessPassphrase",
    SECRET_SCHEMA_NONE,
    {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

// A child process with its standard input and output on pipes; ended by its
// id when the object goes away.
class Child {
public:
    // Both pipes are made before fork. In the child, the read end of one becomes standard input
    // and the write end of the other becomes both standard output and error. The environment
    // assignments are added with putenv, and argv[0] is executed as a path, exiting with 127 if
    // that fails. If a pipe cannot be made the object stays empty: no child, and both descriptors
    // remain -1.
    Child(const std::vector<std::string>& argv, const std::vector<std::string>& environment)
    {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(out[1], STDERR_FILENO);
            // All four originals are closed after dup2, so the child keeps only its standard
            // descriptors on the pipes. A write end of its own input left open in it would keep
            // that input from ever reaching end of file.
            for (int fd : {in[0], in[1], out[0], out[1]})
                close(fd);
            // The strings live in the child's copy of this process's memory, so the pointers
            // putenv keeps stay valid until execv replaces the image.
            for (const std::string& assignment : environment)
                putenv(const_cast<char*>(assignment.c_str()));
            std::vector<char*> raw;
            for (const std::string& arg : argv)
                raw.push_back(const_cast<char*>(arg.c_str()));
            raw.push_back(nullptr);
            execv(raw[0], raw.data());
            _exit(127);
        }
        // The parent keeps only the write end of the input pipe and the read end of the output
        // pipe.
        close(in[0]);
        close(out[1]);
        m_stdin = in[1];
        m_stdout = out[0];
    }
    // Standard input is closed first. The child is then ended by its id with a two-second limit,
    // and only then is the read end of its output closed, so the child is not left writing into a
    // pipe with no reader while it is being ended.
    ~Child()
    {
        if (m_stdin >= 0)
            close(m_stdin);
        if (m_pid > 0)
            lumora::test::EndChild(m_pid, std::chrono::seconds(2));
        if (m_stdout >= 0)
            close(m_stdout);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // The pipe is closed only after the whole text went in, which gives the child end of input; a
    // short or failed write leaves it open until the destructor. A child takes one write, since
    // the descriptor is -1 afterwards.
    void Write(const std::string& text)
    {
        if (m_stdin >= 0 && write(m_stdin, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            close(m_stdin);
            m_stdin = -1;
        }
    }
    // The first line it prints, within the time-out.
    std::string FirstLine(std::chrono::milliseconds limit)
    {
        // Polls in slices of 100 ms until a line feed arrives or the limit passes; end of file or
        // a read error stops early. Anything after the first line feed is dropped. With no line
        // feed, all text read so far is returned, so a bus that printed nothing within 10 s gives
        // an empty string.
        std::string text;
        const auto end = std::chrono::steady_clock::now() + limit;
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd ready{m_stdout, POLLIN, 0};
            // A time-out or an interrupted poll just checks the deadline again.
            if (poll(&ready, 1, 100) != 1)
                continue;
            char buffer[256];
            const ssize_t count = read(m_stdout, buffer, sizeof buffer);
            if (count <= 0)
                break;
            text.append(buffer, static_cast<size_t>(count));
        }
        return text.substr(0, text.find('\n'));
    }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

// Whether the Secret Service on the bus has its default collection.
bool DefaultCollectionReady()
{
    // Any failure, whether no service on the bus or no collection under the default alias, counts
    // as not ready, and each error is cleared so the next poll starts with none.
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
    if (!service) {
        g_clear_error(&error);
        return false;
    }
    // Start polls this until the daemon offers a collection under the default alias.
    SecretCollection* collection =
        secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
    g_clear_error(&error);
    const bool ready = collection != nullptr;
    if (collection)
        g_object_unref(collection);
    g_object_unref(service);
    return ready;
}

// One private bus and keyring for the whole program: the process-wide
// session connection libsecret keeps cannot move to another bus.
class PrivateKeyring {
public:
    // Empty when it runs, else why not.
    std::string Start()
    {
        // HOME, the runtime folder and the bus socket all live in the temporary folder, so nothing
        // of the user's own session is touched.
        std::filesystem::create_directories(m_dir / "home");
        std::filesystem::create_directories(m_dir / "run");
        // The runtime folder is made private to its owner (mode 0700), as the XDG base directory
        // rules expect of XDG_RUNTIME_DIR.
        std::filesystem::permissions(m_dir / "run", std::filesystem::perms::owner_all);
        // The bus listens on a socket in the temporary folder, uses EXTERNAL authentication, and
        // allows any name to be owned and any message to be sent.
        std::ofstream(m_dir / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
               "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:path="
            << (m_dir / "bus").string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
               "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // --print-address=1 makes the daemon print its address on descriptor 1, the output pipe
        // FirstLine reads.
        m_bus = std::make_unique<Child>(
            std::vector<std::string>{kBusDaemon, "--config-file=" + (m_dir / "bus.conf").string(), "--nofork",
                                     "--print-address=1"},
            std::vector<std::string>{});
        const std::string address = m_bus->FirstLine(std::chrono::seconds(10));
        // The address must begin with unix:, as the config listens on a unix socket. Anything
        // else, such as an error message or nothing within 10 s, is returned as the reason.
        if (address.rfind("unix:", 0) != 0)
            return "the private bus did not start: " + address;

        // The same assignments go to the keyring daemon through Child and into this process
        // through ScopedEnv, so the daemon and libsecret here both use the private bus and home.
        m_environment = {"DBUS_SESSION_BUS_ADDRESS=" + address, "HOME=" + (m_dir / "home").string(),
                         "XDG_RUNTIME_DIR=" + (m_dir / "run").string(),
                         "XDG_DATA_HOME=" + (m_dir / "home" / "data").string(),
                         "XDG_CONFIG_HOME=" + (m_dir / "home" / "config").string()};
        // Each assignment is split at its first =, e.g. HOME=/tmp/x/home gives name HOME and value
        // /tmp/x/home; m_scoped keeps them set for the object's life.
        for (const std::string& assignment : m_environment) {
            const auto equals = assignment.find('=');
            m_scoped.push_back(std::make_unique<lumora::test::ScopedEnv>(assignment.substr(0, equals).c_str(),
                                                                         assignment.substr(equals + 1).c_str()));
        }
        // Ending the bus must not end this process with it.
        GError* error = nullptr;
        // This must come after the variables are set, because the process-wide session connection
        // is made on first use from DBUS_SESSION_BUS_ADDRESS.
        m_session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (!m_session) {
            std::string why = error ? error->message : "no session connection";
            g_clear_error(&error);
            return why;
        }
        g_dbus_connection_set_exit_on_close(m_session, FALSE);

        // --unlock reads the password from standard input and creates the
        // login keyring with it, which becomes the default collection.
        m_keyring = std::make_unique<Child>(
            std::vector<std::string>{kKeyringDaemon, "--foreground", "--unlock", "--components=secrets"},
            m_environment);
        m_keyring->Write(kTestPassword);
        // Checks every 100 ms for up to 30 s; an empty string reports success.
        if (lumora::test::WaitUntil([&] { return DefaultCollectionReady(); }, std::chrono::seconds(30),
                                    [] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }))
            return {};
        return "gnome-keyring-daemon did not offer an unlocked default collection";
    }

    ~PrivateKeyring()
    {
        // The library's cached service and the shared connection are dropped before either daemon
        // ends, so nothing in this process still uses the bus as it goes.
        secret_service_disconnect();
        if (m_session) {
            g_dbus_connection_close_sync(m_session, nullptr, nullptr);
            g_object_unref(m_session);
        }
        m_keyring.reset(); // ended by its process id
        m_bus.reset();
    }

private:
    // Declared first, so it is destroyed last, after the destructor has ended both daemons that
    // use the folder.
    lumora::test::TempDir m_dir;
    std::unique_ptr<Child> m_bus;
    std::unique_ptr<Child> m_keyring;
    std::vector<std::string> m_environment;
    // Holds the variables Start set, for as long as the object lives.
    std::vector<std::unique_ptr<lumora::test::ScopedEnv>> m_scoped;
    // The shared session connection from g_bus_get_sync; this object releases its reference.
    GDBusConnection* m_session = nullptr;
};

// The keyring is started once for the suite and shared by its tests, so items one test leaves stay
// for the next; the two tests use different account names.
class SecretServiceKeychain : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Missing daemons make the suite skip rather than fail; s_keyring then stays null.
        if (access(kBusDaemon, X_OK) != 0 || access(kKeyringDaemon, X_OK) != 0) {
            s_unavailable = "dbus-daemon or gnome-keyring-daemon is not installed (scripts/setup.sh installs both)";
            return;
        }
        // Made with new so that one instance lives from here to TearDownTestSuite even if Start
        // fails; its destructor only closes what Start got to.
        s_keyring = new PrivateKeyring;
        s_failure = s_keyring->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_keyring;
        s_keyring = nullptr;
    }

    void SetUp() override
    {
        // A skip takes precedence; otherwise any reason Start gave fails every test here.
        if (!s_unavailable.empty())
            GTEST_SKIP() << s_unavailable;
        ASSERT_EQ(s_failure, "");
        // A new backend per test, over the same keyring.
        m_backend = lumora::platform::CreateSecretServiceKeychain();
        ASSERT_NE(m_backend, nullptr) << "the backend found no Secret Service on the private bus";
    }

    static inline PrivateKeyring* s_keyring = nullptr;
    static inline std::string s_unavailable;
    static inline std::string s_failure;
    std::unique_ptr<lumora::platform::Keychain> m_backend;
};

struct Text {
    // Owns one string object made from UTF-8 and releases it on destruction.
    explicit Text(const char* utf8) : ref(lumora::platform::StringCreateWithUTF8(utf8)) {}
    ~Text() { CFRelease(ref); }
    CFStringRef ref;
};

TEST_F(SecretServiceKeychain, BackendStoresReadsAndDeletesItems)
{
    using namespace lumora::platform;
    Keychain& keychain = *m_backend;
    std::string secret;
    // Nothing is found before any add. Add then refuses a second item for the same service and
    // account with kKeychainDuplicateItem. Items are keyed by both service and account, so Other
    // Service with Net-A is a separate item.
    EXPECT_EQ(keychain.Find("Lumora Test", "Net-A", &secret), kKeychainItemNotFound);
    ASSERT_EQ(keychain.Add("Lumora Test", "Net-A", "pass phrase A"), kKeychainSuccess);
    EXPECT_EQ(keychain.Add("Lumora Test", "Net-A", "another"), kKeychainDuplicateItem);
    ASSERT_EQ(keychain.Add("Lumora Test", "Net-B", "pass phrase B"), kKeychainSuccess);
    ASSERT_EQ(keychain.Add("Other Service", "Net-A", "other service"), kKeychainSuccess);

    ASSERT_EQ(keychain.Find("Lumora Test", "Net-A", &secret), kKeychainSuccess);
    EXPECT_EQ(secret, "pass phrase A");
    ASSERT_EQ(keychain.Find("Other Service", "Net-A", &secret), kKeychainSuccess);
    EXPECT_EQ(secret, "other service");

    // Remove takes only the named item: a second Remove finds nothing, while Net-B and the other
    // service's Net-A stay.
    EXPECT_EQ(keychain.Remove("Lumora Test", "Net-A"), kKeychainSuccess);
    EXPECT_EQ(keychain.Find("Lumora Test", "Net-A", &secret), kKeychainItemNotFound);
    EXPECT_EQ(keychain.Remove("Lumora Test", "Net-A"), kKeychainItemNotFound);
    ASSERT_EQ(keychain.Find("Lumora Test", "Net-B", &secret), kKeychainSuccess);
    EXPECT_EQ(secret, "pass phrase B");
    ASSERT_EQ(keychain.Find("Other Service", "Net-A", &secret), kKeychainSuccess) << "only the named item goes";
}

TEST_F(SecretServiceKeychain, WrapperMigratesALegacyItemAndKeepsTheCurrentOne)
{
    // An item an earlier version left in its legacy store.
    GError* error = nullptr;
    // Stored directly through libsecret with the legacy schema in the default collection, labelled
    // legacy, under service Earlier Name and account Office-Net.
    ASSERT_TRUE(secret_password_store_sync(&kLegacySchema, SECRET_COLLECTION_DEFAULT, "legacy", "old phrase", nullptr,
                                           &error, "service", "Earlier Name", "account", "Office-Net", nullptr))
        << (error ? error->message : "");
    g_clear_error(&error);

    // For this scope the wrapper uses the Secret Service backend in place of its default store.
    lumora::test::ScopedTestHook installed(lumora::platform::InstallKeychainForTesting, m_backend.get());
    CKeyChainWrapper wrapper;
    Text account("Office-Net");
    bool found = false;
    // No current item exists yet. The wrapper is given only the account, so the legacy lookup
    // finds the seeded item by account alone.
    ASSERT_EQ(wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(wrapper.ContainsItemUseSecKeychain(account.ref, &found), 0);
    ASSERT_TRUE(found);

    // Migration: copy from the legacy store, add as a current item, delete the legacy one.
    CFStringRef legacy = nullptr;
    ASSERT_EQ(wrapper.CopyPasswordUseSecKeychain(&legacy, account.ref), 0);
    EXPECT_EQ(lumora::platform::StringToUTF8(legacy), "old phrase");
    ASSERT_EQ(wrapper.AddItem(legacy, account.ref), 0);
    CFRelease(legacy);
    // After the legacy item is removed, the legacy lookup reports false, and a second remove with
    // nothing left still returns 0.
    EXPECT_EQ(wrapper.RemoveItemUseSecKeychain(account.ref), 0);
    EXPECT_EQ(wrapper.ContainsItemUseSecKeychain(account.ref, &found), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(wrapper.RemoveItemUseSecKeychain(account.ref), 0) << "none left is still 0";

    CFStringRef current = nullptr;
    ASSERT_EQ(wrapper.CopyPassword(&current, account.ref), 0);
    EXPECT_EQ(lumora::platform::StringToUTF8(current), "old phrase");
    CFRelease(current);
    std::string secret;
    // The migrated item sits under the wrapper's service name kKeyChainService, as the backend
    // sees it.
    EXPECT_EQ(m_backend->Find(kKeyChainService, "Office-Net", &secret), lumora::platform::kKeychainSuccess);

    // Removes the current item, so no Office-Net item is left in the shared keyring.
    EXPECT_EQ(wrapper.RemoveItem(account.ref), 0);
    EXPECT_EQ(wrapper.ContainsItem(account.ref, &found), 0);
    EXPECT_FALSE(found);
}

} // namespace

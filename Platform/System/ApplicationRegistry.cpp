/*
 * Tracks which applications are running through one lock file per bundle id. Register opens the
 * file, holds a shared flock on it for as long as the returned registration lives, and writes the
 * process id. IsApplicationRunning tries a non-blocking exclusive lock, which fails while some
 * process holds the shared one. The fake registry keeps a mutex-guarded set instead.
 * CurrentApplicationRegistry returns the registry installed for testing, else the lock-file one.
 */
#include "Platform/System/ApplicationRegistry.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace lumora::platform {

ApplicationRegistration::~ApplicationRegistration() = default;
ApplicationRegistry::~ApplicationRegistry() = default;

namespace {

std::system_error Failure(const std::string& what, int error)
{
    return std::system_error(error, std::generic_category(), what);
}

// A folder only this user can use: created 0700 when missing; an existing one
// must be a real folder owned by the user without group or other access.
bool PrivateFolder(const std::string& path)
{
    // EEXIST is accepted, and lstat then checks the existing entry. lstat does not follow a
    // symlink, so a link to a folder is refused.
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
}

class LockFileRegistration final : public ApplicationRegistration {
public:
    explicit LockFileRegistration(int fd) : m_fd(fd) {}
    // Closing the descriptor drops the shared lock, which is what marks the application as
    // stopped.
    ~LockFileRegistration() override { close(m_fd); }

private:
    int m_fd;
};

std::string LockFilePath(const std::string& bundleId)
{
    if (!IsValidBundleIdentifier(bundleId))
        throw std::invalid_argument("not a bundle identifier: " + bundleId);
    return LockFileApplicationRegistry::LockFolder() + "/" + bundleId + ".lock";
}

class FakeRegistration final : public ApplicationRegistration {
public:
    FakeRegistration(FakeApplicationRegistry& registry, std::string id) : m_registry(registry), m_id(std::move(id)) {}
    ~FakeRegistration() override { m_registry.SetRunning(m_id, false); }

private:
    FakeApplicationRegistry& m_registry;
    std::string m_id;
};

LockFileApplicationRegistry g_lockFileRegistry;
std::atomic<ApplicationRegistry*> g_installedRegistry{nullptr};

} // namespace

bool IsValidBundleIdentifier(const std::string& bundleId)
{
    // The character check keeps slashes out, so each lock path names one file inside the lock
    // folder; refusing a leading dot also rules out "." and "..".
    if (bundleId.empty() || bundleId.size() > 200 || bundleId[0] == '.')
        return false;
    for (char c : bundleId) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                       c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::string LockFileApplicationRegistry::LockFolder()
{
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    // A missing or relative XDG_RUNTIME_DIR is skipped, as is a runtime subfolder that fails the
    // private check. The fallback name carries the effective user id so that users get separate
    // folders.
    if (runtime && runtime[0] == '/') {
        std::string folder = std::string(runtime) + "/corvane-apps";
        if (PrivateFolder(folder))
            return folder;
    }
    const char* temporary = getenv("TMPDIR");
    std::string base = temporary && temporary[0] == '/' ? temporary : "/tmp";
    std::string folder = base + "/corvane-apps-" + std::to_string(geteuid());
    if (PrivateFolder(folder))
        return folder;
    throw Failure("no private folder for the application lock files", EACCES);
}

std::unique_ptr<ApplicationRegistration> LockFileApplicationRegistry::Register(const std::string& bundleId)
{
    const std::string path = LockFilePath(bundleId);
    // O_NOFOLLOW refuses a symlink at the lock path.
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        throw Failure("cannot open " + path, errno);
    // Blocking: an exclusive lock is only ever held for the moment of a question.
    while (flock(fd, LOCK_SH) != 0) {
        if (errno != EINTR) {
            int error = errno;
            close(fd);
            throw Failure("cannot lock " + path, error);
        }
    }
    std::string pid = std::to_string(getpid()) + "\n";
    if (ftruncate(fd, 0) == 0)
        (void)!pwrite(fd, pid.data(), pid.size(), 0);
    return std::make_unique<LockFileRegistration>(fd);
}

bool LockFileApplicationRegistry::IsApplicationRunning(const std::string& bundleId)
{
    if (!IsValidBundleIdentifier(bundleId))
        return false;
    const std::string path = LockFilePath(bundleId);
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    // A missing lock file means no process has registered this id here.
    if (fd < 0)
        return false;
    bool running = false;
    int result;
    do {
        // Example: while Register's shared lock is held, this attempt fails with EWOULDBLOCK and
        // the answer is true. With no holder, the exclusive lock succeeds and the answer is false.
        result = flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    // Any other error also counts as not running.
    if (result != 0)
        running = errno == EWOULDBLOCK;
    close(fd); // also releases the probe's own lock
    return running;
}

std::unique_ptr<ApplicationRegistration> FakeApplicationRegistry::Register(const std::string& bundleId)
{
    if (!IsValidBundleIdentifier(bundleId))
        throw std::invalid_argument("not a bundle identifier: " + bundleId);
    SetRunning(bundleId, true);
    // The registration removes the id again when it is destroyed.
    return std::make_unique<FakeRegistration>(*this, bundleId);
}

bool FakeApplicationRegistry::IsApplicationRunning(const std::string& bundleId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_running.count(bundleId) > 0;
}

void FakeApplicationRegistry::SetRunning(const std::string& bundleId, bool running)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (running) {
        m_running.insert(bundleId);
    } else {
        auto found = m_running.find(bundleId);
        if (found != m_running.end())
            m_running.erase(found);
    }
}

ApplicationRegistry& CurrentApplicationRegistry()
{
    ApplicationRegistry* installed = g_installedRegistry.load(std::memory_order_acquire);
    // The acquire load pairs with the release store in InstallApplicationRegistryForTesting, so
    // the installed registry is seen fully built.
    return installed ? *installed : g_lockFileRegistry;
}

void InstallApplicationRegistryForTesting(ApplicationRegistry* registry)
{
    // Passing null restores the lock-file registry. The registry is not owned here and must
    // outlive its use.
    g_installedRegistry.store(registry, std::memory_order_release);
}

} // namespace lumora::platform

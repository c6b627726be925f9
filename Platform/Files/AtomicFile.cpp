/*
 * Writes a whole file by creating a uniquely named sibling with mkstemp, setting its mode, writing
 * and fsyncing every byte, renaming it over the target and then fsyncing the folder. Every failing
 * step before the rename succeeds closes and unlinks the temporary file, then throws a
 * system_error naming the step and the target path. A test hook, guarded by a mutex, may run
 * between the flush and the rename.
 */
#include "Platform/Files/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace lumora::platform {

namespace {

std::mutex g_hookMutex;
std::function<void(const std::string&)> g_beforeRename;

std::system_error Failure(const std::string& step, const std::string& path, int error)
{
    return std::system_error(error, std::generic_category(), step + " " + path);
}

// The folder to fsync after the rename: "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

void WriteFileAtomically(const std::string& path, const std::string& content, mode_t mode)
{
    // mkstemp rewrites the six trailing X's in place, so it needs a writable NUL-terminated buffer
    // rather than the string's own data.
    std::string pattern = path + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkstemp(name.data());
    if (fd < 0)
        throw Failure("cannot create a temporary file for", path, errno);
    const std::string temporary(name.data());
    // errno is saved first because close and unlink may overwrite it.
    auto fail = [&](const char* step) {
        int error = errno;
        close(fd);
        unlink(temporary.c_str());
        return Failure(step, path, error);
    };
    if (fchmod(fd, mode) != 0)
        throw fail("cannot set the mode of");
    size_t written = 0;
    // write may take fewer bytes than asked, so the loop resumes after the last byte written;
    // EINTR retries, and a zero return counts as failure so the loop cannot spin.
    while (written < content.size()) {
        ssize_t n = write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw fail("cannot write");
        written += static_cast<size_t>(n);
    }
    if (fsync(fd) != 0)
        throw fail("cannot flush");
    if (close(fd) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        throw Failure("cannot close", path, error);
    }
    {
        // The hook is copied under the lock and called outside it, so a hook that installs or
        // clears the hook does not deadlock.
        std::function<void(const std::string&)> hook;
        {
            std::lock_guard<std::mutex> lock(g_hookMutex);
            hook = g_beforeRename;
        }
        if (hook)
            hook(path);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) {
        int error = errno;
        unlink(temporary.c_str());
        throw Failure("cannot replace", path, error);
    }
    // The rename itself reaches the disk with the folder's entry.
    int folder = open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
}

void SetAtomicWriteBeforeRenameHookForTesting(std::function<void(const std::string& path)> hook)
{
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_beforeRename = std::move(hook);
}

} // namespace lumora::platform

/*
 * Checks a chosen save folder and opens a folder in the desktop's file browser. FolderPermission
 * proves access by listing the folder, then creating, writing and deleting a uniquely named test
 * file. CheckFilePathMac compares the path's byte length with a fixed limit. OpenFileSystemMac
 * runs an external opener on a worker thread through RunOffUiThread and reports success only for
 * exit code zero. The factories return the concrete classes behind their interfaces.
 */
#include "app/qor_app/Utility/UiHandoff.h"
#include "app/qor_app/Model/Gateway/SaveFolderChecks.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>

#include <QProcess>

namespace lumora::app {

FolderPermissionIF::~FolderPermissionIF() = default;
CheckFilePathIF::~CheckFilePathIF() = default;
OpenFileSystemIF::~OpenFileSystemIF() = default;

namespace {

class FileSystemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Draws six characters from the 62 letters and digits, using a per-thread generator seeded once
// from random_device. The modulo excludes the array's terminating NUL from the index range.
std::string RandomSuffix()
{
    static thread_local std::mt19937_64 random{std::random_device{}()};
    static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix;
    for (int i = 0; i < 6; ++i)
        suffix += alphabet[random() % (sizeof(alphabet) - 1)];
    return suffix;
}

// Creates a new file of our own in `folder`, writes into it and deletes it.
void WriteTestFile(const std::string& folder)
{
    // O_EXCL makes an existing name fail with EEXIST, so a collision retries with a new suffix.
    // After 16 collisions the check gives up with an error rather than opening an existing file.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::string path = folder + "/.lumora-write-test-" + RandomSuffix();
        // O_NOFOLLOW refuses a symbolic link at that name, and mode 0600 keeps the short-lived
        // file private.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            throw FileSystemError("FileSystemException: Cannot create file, path = '" + path + "' (OS Error: " +
                                  std::strerror(errno) + ", errno = " + std::to_string(errno) + ")");
        }
        const char text[] = "cache";
        ssize_t written = ::write(fd, text, sizeof(text) - 1);
        // errno is saved before close and unlink, which may overwrite it, so a failed write
        // reports its own cause.
        int writeErrno = errno;
        ::close(fd);
        ::unlink(path.c_str());
        // A short write also counts as failure, and the file has already been removed before the
        // throw.
        if (written != static_cast<ssize_t>(sizeof(text) - 1))
            throw FileSystemError("FileSystemException: Cannot write file, path = '" + path + "' (OS Error: " +
                                  std::strerror(writeErrno) + ")");
        return;
    }
    throw FileSystemError("FileSystemException: no unused test file name in '" + folder + "'");
}

} // namespace

bool FolderPermission::checkFolderAccess(const std::string& path)
{
    std::error_code error;
    // In the error_code form, a missing or unreadable path gives false here instead of throwing.
    if (!std::filesystem::is_directory(path, error)) {
        m_logger.e("Folder does not exist: " + path);
        return false;
    }
    try {
        // Iterating every entry makes a listing failure throw, and it is caught below like a write
        // failure.
        std::filesystem::directory_iterator listing(path);
        for (auto& entry : listing)
            (void)entry;
        WriteTestFile(path);
    } catch (const std::exception& failure) {
        m_logger.e(std::string("Access Permission Failed: ") + failure.what());
        return false;
    }
    m_logger.i("Folder access permitted: " + path);
    return true;
}

bool CheckFilePathMac::checkFilePath(const std::string& path)
{
    // std::string holds the UTF-8 bytes: its size is the byte length.
    size_t length = path.size();
    // Example: a 931-byte path passes and a 932-byte path fails; a multibyte character counts once
    // per byte.
    if (length <= kMaxPathBytes) {
        m_logger.i("Path is valid: " + std::to_string(length) + " bytes");
        return true;
    }
    m_logger.e("Path is too long: " + std::to_string(length) + " bytes");
    return false;
}

std::shared_ptr<CheckFilePathIF> CheckFilePathFactory::createCheckFilePath()
{
    return std::make_shared<CheckFilePathMac>();
}

Task<bool> OpenFileSystemMac::openFileSystem(std::string path)
{
    struct Outcome {
        int exitCode = -1;
        std::string err;
    };
    // The awaitable is a local: GCC 12 mishandles closures that are temporaries of a co_await expression.
    auto run = RunOffUiThread([opener = m_opener, path, bound = m_bound]() {
        Outcome result;
        QProcess process;
        process.start(QString::fromStdString(opener), {QString::fromStdString(path)});
        // The bound applies separately to starting and to finishing. Together with the one-second
        // wait after kill, a run can take up to about twice m_bound plus one second.
        if (!process.waitForStarted(static_cast<int>(bound.count()))) {
            result.err = process.errorString().toStdString();
            return result;
        }
        if (!process.waitForFinished(static_cast<int>(bound.count()))) {
            process.kill();
            process.waitForFinished(1000);
            result.err = "the opener did not finish in time";
            return result;
        }
        // A crashed opener gives -1, so it cannot read as success. Standard error is kept for the
        // error log.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.err = process.readAllStandardError().toStdString();
        return result;
    });
    Outcome outcome = co_await run;
    if (outcome.exitCode == 0) {
        m_logger.d("Opened: " + path);
        co_return true;
    }
    m_logger.e("Error opening Finder: " + outcome.err);
    co_return false;
}

std::shared_ptr<OpenFileSystemIF> OpenFileSystemFactory::createOpenFileSystem()
{
    return std::make_shared<OpenFileSystemMac>();
}

} // namespace lumora::app

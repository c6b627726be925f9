/*
 * Answers channel calls for the runner window. The plist channel reads and changes one
 * shared-state suite on disk; the other channels report whether an application is running or
 * whether the main window is minimised, or set whether closing the last window quits. handle
 * returns std::nullopt for any channel or method it does not serve, so a caller can pass the call
 * on; every other reply carries a value or a ChannelError. Every change to the suite goes through
 * ModifySuite, which holds an exclusive file lock while it reads, changes and writes the whole
 * dictionary.
 */
#include "app/runner/RunnerChannels.h"

#include <QApplication>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <unistd.h>

#include "Platform/Paths/Paths.h"
#include "Platform/Plist/Plist.h"
#include "Platform/System/ApplicationRegistry.h"
#include "app/qor_app/Utility/Logger.h"

namespace lumora::runner {

using lumora::app::ChannelError;
using lumora::app::ChannelReply;
using lumora::platform::PlistValue;

namespace {

const lumora::app::Logger g_logger("RunnerChannels");

ChannelError BadArguments(const QString& what) { return ChannelError{"BAD_ARGS", what}; }

// Converts a plist value recursively into the QVariant form sent back over the channel; dates stay
// as their text and data as raw bytes.
QVariant ToVariant(const PlistValue& value)
{
    switch (value.type) {
    case PlistValue::Type::String: return QString::fromStdString(value.text);
    case PlistValue::Type::Integer: return QVariant::fromValue<qlonglong>(value.integer);
    case PlistValue::Type::Real: return value.real;
    case PlistValue::Type::Boolean: return value.boolean;
    case PlistValue::Type::Date: return QString::fromStdString(value.text);
    case PlistValue::Type::Data: return QByteArray::fromStdString(value.text);
    case PlistValue::Type::Array: {
        QVariantList list;
        for (const auto& element : value.array)
            list.append(ToVariant(element));
        return list;
    }
    case PlistValue::Type::Dictionary: {
        QVariantMap map;
        for (const auto& [key, element] : value.dictionary)
            map.insert(QString::fromStdString(key), ToVariant(element));
        return map;
    }
    }
    // Reached only for a type value outside the listed enumerators, and gives an invalid QVariant.
    return {};
}

// The suite's dictionary; a missing, unreadable or non-dictionary file is an
// empty one.
std::map<std::string, PlistValue> ReadSuite(const std::string& path)
{
    std::error_code error;
    // An error while checking whether the file exists also counts as a missing file.
    if (!std::filesystem::exists(path, error))
        return {};
    auto plist = lumora::platform::ReadPlistFile(path);
    if (!plist || plist->type != PlistValue::Type::Dictionary) {
        g_logger.e("shared-state file unreadable: " + path);
        return {};
    }
    return plist->dictionary;
}

// Serialises read-modify-write cycles of every process that uses this host on
// the suite. The suite itself is replaced by rename, so the lock lives on a
// file beside it.
class SuiteLock {
public:
    explicit SuiteLock(const std::string& suitePath)
    {
        // O_NOFOLLOW refuses a symbolic link at the lock path, and O_CLOEXEC keeps the descriptor
        // out of child processes. The lock file is never removed, so later runs reuse it.
        m_fd = open((suitePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open the shared-state lock");
        // flock blocks until the lock is free. An interrupting signal only restarts the wait; any
        // other error closes the descriptor and throws.
        while (flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                close(m_fd);
                throw std::system_error(error, std::generic_category(), "cannot lock the shared-state file");
            }
        }
    }
    // Closing the descriptor releases the flock lock.
    ~SuiteLock() { close(m_fd); }
    SuiteLock(const SuiteLock&) = delete;
    SuiteLock& operator=(const SuiteLock&) = delete;

private:
    int m_fd = -1;
};

template<class Change>
std::optional<ChannelReply> ModifySuite(Change&& change)
{
    const std::string path = lumora::platform::SharedStateFilePath();
    try {
        // The folder must exist before the lock file can be created beside the suite.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        SuiteLock lock(path);
        auto entries = ReadSuite(path);
        // When the change reports that nothing changed, such as deleting a missing key, the write
        // is skipped. The reply is the same empty value either way.
        if (!change(entries))
            return ChannelReply(QVariant());
        lumora::platform::WritePlistFile(path, PlistValue::Dictionary(std::move(entries)));
    } catch (const std::exception& error) {
        // Any std::exception thrown while making the folder, locking, reading or writing reaches
        // the caller as a PLIST_ERROR reply rather than as an exception.
        return ChannelReply(ChannelError{"PLIST_ERROR", QString::fromStdString(error.what())});
    }
    return ChannelReply(QVariant());
}

} // namespace

RunnerChannelHost::RunnerChannelHost(QWidget* mainWindow, lumora::platform::ApplicationRegistry* registry)
    : m_mainWindow(mainWindow), m_registry(registry)
{
}

std::optional<ChannelReply> RunnerChannelHost::handle(const QString& channel, const QString& method,
                                                      const QVariantMap& arguments)
{
    namespace channels = lumora::app::channels;
    if (channel == channels::kPlist)
        return handlePlist(method, arguments);
    if (channel == channels::kIsAppRunning && method == "isAppRunning") {
        const QVariant id = arguments.value("bundleId");
        if (id.typeId() != QMetaType::QString)
            return ChannelReply(BadArguments("bundleId must be a string"));
        // Without an injected registry, the platform's current one is asked.
        auto& registry = m_registry ? *m_registry : lumora::platform::CurrentApplicationRegistry();
        return ChannelReply(QVariant(registry.IsApplicationRunning(id.toString().toStdString())));
    }
    if (channel == channels::kAppWindowState && method == "isAppMinimized")
        return ChannelReply(QVariant(m_mainWindow ? m_mainWindow->isMinimized() : false));
    if (channel == channels::kWindowControl && method == "updateWindowCloseBehavior") {
        const QVariant shouldClose = arguments.value("shouldClose");
        if (shouldClose.typeId() != QMetaType::Bool)
            return ChannelReply(BadArguments("shouldClose must be a bool"));
        // true: closing the (last) window ends the application; false: it only closes the window.
        QGuiApplication::setQuitOnLastWindowClosed(shouldClose.toBool());
        return ChannelReply(QVariant());
    }
    return std::nullopt;
}

std::optional<ChannelReply> RunnerChannelHost::handlePlist(const QString& method, const QVariantMap& arguments)
{
    // Other plist methods fall through as unhandled rather than rejected.
    if (method != "readPlist" && method != "writePlist" && method != "deletePlistKey")
        return std::nullopt;
    // Only the shared-state suite is served: the name never becomes a path.
    if (arguments.value("suiteName").toString() != kSharedSuiteName)
        return ChannelReply(BadArguments("unsupported suite"));
    if (method == "readPlist") {
        const QVariant key = arguments.value("key");
        if (key.typeId() != QMetaType::QString)
            return ChannelReply(BadArguments("key must be a string"));
        // Reading takes no lock. A missing key yields an invalid QVariant, not an error.
        auto entries = ReadSuite(lumora::platform::SharedStateFilePath());
        auto found = entries.find(key.toString().toStdString());
        return ChannelReply(found == entries.end() ? QVariant() : ToVariant(found->second));
    }
    if (method == "writePlist") {
        const QVariant key = arguments.value("key"), value = arguments.value("value");
        // Only string values are accepted. They are stored as plist strings and replace any
        // earlier value of any type under the key.
        if (key.typeId() != QMetaType::QString || value.typeId() != QMetaType::QString)
            return ChannelReply(BadArguments("key and value must be strings"));
        return ModifySuite([&](std::map<std::string, PlistValue>& entries) {
            entries[key.toString().toStdString()] = PlistValue::String(value.toString().toStdString());
            return true;
        });
    }
    // Only deletePlistKey reaches here, and its key arrives as keyToDelete.
    const QVariant key = arguments.value("keyToDelete");
    if (key.typeId() != QMetaType::QString)
        return ChannelReply(BadArguments("keyToDelete must be a string"));
    return ModifySuite([&](std::map<std::string, PlistValue>& entries) {
        return entries.erase(key.toString().toStdString()) > 0;
    });
}

} // namespace lumora::runner

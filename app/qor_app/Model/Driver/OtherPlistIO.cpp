/*
 * Talks to the runner over method channels. The plist channel reads, writes and deletes a key of a
 * named preference suite, and a second channel asks whether an app with a given bundle id is
 * running. Each call packs its arguments into a QVariantMap and awaits invoke. The plist
 * operations rewrap any std::exception as an AppException with an operation-specific prefix. The
 * running-app query turns only a PlatformException into a logged false.
 */
#include "app/qor_app/Model/Driver/OtherPlistIO.h"

#include "app/qor_app/Utility/MethodChannel.h"

namespace lumora::app {

OtherPlistIOIF::~OtherPlistIOIF() = default;
CheckBundleIdMacIF::~CheckBundleIdMacIF() = default;

OtherPlistIO::OtherPlistIO(Logger logger) : m_logger(std::move(logger)) {}

Task<std::optional<QVariant>> OtherPlistIO::readData(std::string suiteName, std::string key)
{
    QVariant reply;
    try {
        // Arguments built outside the co_await expression (GCC 12 cannot
        // hold an initializer list across a suspension).
        QVariantMap arguments;
        arguments.insert("suiteName", QString::fromStdString(suiteName));
        arguments.insert("key", QString::fromStdString(key));
        reply = co_await MethodChannel(channels::kPlist).invoke("readPlist", arguments);
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to read plist: ") + error.what());
    }
    // An invalid or null reply means the key is absent; any other reply is returned as is,
    // whatever its type.
    if (!reply.isValid() || reply.isNull())
        co_return std::nullopt;
    co_return reply;
}

Task<void> OtherPlistIO::writeData(std::string suiteName, std::string key, std::string value)
{
    try {
        QVariantMap arguments;
        arguments.insert("suiteName", QString::fromStdString(suiteName));
        arguments.insert("key", QString::fromStdString(key));
        arguments.insert("value", QString::fromStdString(value));
        co_await MethodChannel(channels::kPlist).invoke("writePlist", arguments);
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to write plist: ") + error.what());
    }
}

Task<void> OtherPlistIO::deleteData(std::string suiteName, std::string key)
{
    try {
        QVariantMap arguments;
        arguments.insert("suiteName", QString::fromStdString(suiteName));
        // The delete call names its key argument keyToDelete, not key.
        arguments.insert("keyToDelete", QString::fromStdString(key));
        co_await MethodChannel(channels::kPlist).invoke("deletePlistKey", arguments);
    } catch (const std::exception& error) {
        throw AppException(std::string("Failed to delete plist: ") + error.what());
    }
}

CheckBundleIdMac::CheckBundleIdMac(Logger logger) : m_logger(std::move(logger)) {}

Task<bool> CheckBundleIdMac::isAppRunningbyBundleId(std::string bundleId)
{
    try {
        QVariantMap arguments;
        arguments.insert("bundleId", QString::fromStdString(bundleId));
        QVariant reply = co_await MethodChannel(channels::kIsAppRunning).invoke("isAppRunning", arguments);
        co_return reply.toBool();
    } catch (const PlatformException& error) {
        m_logger.e("isAppRunning failed: " + error.message().toStdString());
        co_return false;
    }
}

} // namespace lumora::app

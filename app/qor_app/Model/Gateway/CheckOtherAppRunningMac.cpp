/*
 * Reads the shared preference key that names which bundle holds exclusive access. If the key holds
 * this application's own identifier, it is ignored. Otherwise the answer is whether that bundle is
 * running. set writes this application's identifier into the key and remove deletes it. Every
 * failure in these three methods is logged and swallowed.
 */
#include "app/qor_app/Model/Gateway/CheckOtherAppRunningMac.h"

#include <QMetaType>

#include "app/qor_app/Utility/AppException.h"

namespace lumora::app {

CheckOtherAppRunningMacIF::~CheckOtherAppRunningMacIF() = default;

CheckOtherAppRunningMac::CheckOtherAppRunningMac(std::shared_ptr<OtherPlistIOIF> plistManager,
                                                 std::shared_ptr<CheckBundleIdMacIF> checkBundleId, Logger logger)
    : _plistManager(std::move(plistManager)), _checkBundleId(std::move(checkBundleId)), m_logger(std::move(logger))
{
}

CheckOtherAppRunningMac::CheckOtherAppRunningMac(Logger logger)
    : CheckOtherAppRunningMac(std::make_shared<OtherPlistIO>(), std::make_shared<CheckBundleIdMac>(), std::move(logger))
{
}

Task<bool> CheckOtherAppRunningMac::check()
{
    try {
        auto value = co_await _plistManager->readData(kSuiteName, kKey);
        // No key means no holder, so exclusive access is free.
        if (!value)
            co_return false;
        // A value that is not text is treated as a failure. It lands in the catch below and
        // answers false.
        if (value->typeId() != QMetaType::QString)
            throw AppException("the exclusive-access value is not a text");
        const std::string holder = value->toString().toStdString();
        // A key left behind by an earlier run of this application never blocks it.
        if (holder == kOwnBundleId)
            co_return false;
        co_return co_await _checkBundleId->isAppRunningbyBundleId(holder);
    } catch (const std::exception& error) {
        m_logger.e(std::string("Exclusive access check failed: ") + error.what());
        co_return false;
    }
}

Task<void> CheckOtherAppRunningMac::set()
{
    try {
        // A failed write is only logged, so the caller cannot tell whether the key now names this
        // application.
        co_await _plistManager->writeData(kSuiteName, kKey, kOwnBundleId);
    } catch (const std::exception& error) {
        m_logger.e(error.what());
    }
}

Task<void> CheckOtherAppRunningMac::remove()
{
    try {
        co_await _plistManager->deleteData(kSuiteName, kKey);
    } catch (const std::exception& error) {
        m_logger.e(error.what());
    }
}

} // namespace lumora::app

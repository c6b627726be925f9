/*
 * Each collaborator the connection view model needs is resolved on every call: the one given in
 * the dependencies when it is set, otherwise the application's own from the service locator, the
 * installed analytics manager, the exit request or the monotonic clock. Because nothing is cached,
 * a service registered after construction is still found. Texts come from those set through
 * useTexts, else from the window, else from an out-of-scope fallback once the window is destroyed.
 * Notices reach the dialog service only while both the window and the service exist; otherwise
 * they are only logged.
 */
#include "app/qor_app/UI/ViewModel/ConnectionServices.h"

#include "AppLocalizations.h"
#include "app/qor_app/UI/Texts/TextsOf.h"
#include "app/qor_app/UI/ViewModel/AppWindowInterfaces.h"
#include "app/qor_app/Utility/AppTime.h"
#include "app/qor_app/Utility/ServiceLocator.h"

namespace lumora::app {

namespace {

// An injected service wins. Otherwise the locator's registered instance is used, or null when none
// of that type is registered, so every caller must check the result.
template<class Service>
std::shared_ptr<Service> GivenOrRegistered(const std::shared_ptr<Service>& given)
{
    if (given)
        return given;
    auto& locator = ServiceLocator::instance();
    return locator.isRegistered<Service>() ? locator.get<Service>() : nullptr;
}

} // namespace

ConnectionServices::ConnectionServices(QWidget* context, Logger logger, ConnectionManagerDependencies dependencies)
    : m_context(context), m_logger(std::move(logger)), m_dependencies(std::move(dependencies))
{
}

// A supplied clock replaces the real one, so time can be driven from outside; otherwise the
// monotonic clock, truncated to whole milliseconds.
std::chrono::milliseconds ConnectionServices::now() const
{
    if (m_dependencies.now)
        return m_dependencies.now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(MonotonicNow());
}

std::shared_ptr<DialogService> ConnectionServices::dialogs() const { return GivenOrRegistered(m_dependencies.dialogs); }

std::shared_ptr<SystemTrayManagerIF> ConnectionServices::tray() const { return GivenOrRegistered(m_dependencies.tray); }

std::shared_ptr<GetQdf2UseCaseIF> ConnectionServices::getQdf2() const
{
    return GivenOrRegistered(m_dependencies.getQdf2);
}

// This can be null when no manager was given and none is installed; the callers in this document
// check for that.
GoogleAnalyticsManager* ConnectionServices::analytics() const
{
    if (m_dependencies.analytics)
        return m_dependencies.analytics.get();
    return GoogleAnalyticsManager::instance().get();
}

void ConnectionServices::quitApplication() const
{
    if (m_dependencies.quitApplication)
        m_dependencies.quitApplication();
    else
        ApplicationExitRequests::request();
}

const qor_app::AppLocalizations& ConnectionServices::texts() const
{
    if (m_texts)
        return *m_texts;
    // m_context is a QPointer, so it reads as null once the window is destroyed, and the fallback
    // texts are used instead of a dead widget.
    if (m_context.isNull())
        return TextsOutsideScope("a connection manager whose window is gone");
    return TextsOf(m_context.data());
}

Task<void> ConnectionServices::showOneButton(DialogType type, std::string message, std::optional<bool> isPositive) const
{
    auto service = dialogs();
    // The checks run only once, before the await. A missing service or window ends the call after
    // logging the dialog type and the message at warning level.
    if (!service || !isMounted()) {
        m_logger.w("Dialog not shown (" + TextOf(type) + "): " + message);
        co_return;
    }
    co_await service->showNotificationDialogOneButton(m_context.data(), type, std::move(message), isPositive);
}

Task<void> ConnectionServices::showInternalError(ErrorCode code) const
{
    auto service = dialogs();
    if (!service || !isMounted()) {
        m_logger.e("Internal error not shown: " + TextOf(code));
        co_return;
    }
    co_await service->showInternalErrorNotificationDialog(m_context.data(), code);
}

} // namespace lumora::app

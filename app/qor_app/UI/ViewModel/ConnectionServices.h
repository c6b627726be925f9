#pragma once
// What the connection screens' view model works with besides the engine use
// case: the dialogs, the tray, the drawing-data reception, analytics, the
// texts of its window, the quit request and the clock, each the given one or
// the application's own, looked up when it is used.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QPointer>
#include <QWidget>

#include "Base/LumoraExport.h"
#include "app/qor_app/Model/UseCase/GetQdf2Usecase.h"
#include "app/qor_app/Model/UseCase/QuorvUtilsUseCase.h"
#include "app/qor_app/UI/ViewModel/ConnectionHistoryListManager.h"
#include "app/qor_app/UI/ViewModel/GoogleAnalyticsManager.h"
#include "app/qor_app/UI/ViewModel/ViewModelInterfaces.h"

namespace qor_app {
class AppLocalizations;
}

namespace lumora::app {

// What the manager is built over. Each empty member takes the application's
// own: the shared use case, the service locator's dialogs, tray and
// drawing-data use case, the installed analytics manager, the settings view
// model over the registered option use case, the history list manager, the
// application quit request and the monotonic clock.
struct LUMORA_EXPORT ConnectionManagerDependencies {
    std::function<QuorvUtilsUseCase&(std::function<void()> disconnect)> useCase;
    std::shared_ptr<DialogService> dialogs;
    std::shared_ptr<SystemTrayManagerIF> tray;
    std::shared_ptr<GoogleAnalyticsManager> analytics;
    std::shared_ptr<GetQdf2UseCaseIF> getQdf2;
    std::shared_ptr<SettingViewManagerIF> settings;
    std::function<Task<std::shared_ptr<ConnectionHistoryListManager>>(ProviderContainer&,
                                                                      std::shared_ptr<SettingViewManagerIF>)>
        historyListManager;
    std::function<void()> quitApplication;
    std::function<std::chrono::milliseconds()> now;
};

class LUMORA_EXPORT ConnectionServices {
public:
    ConnectionServices(QWidget* context, Logger logger, ConnectionManagerDependencies dependencies);

    const ConnectionManagerDependencies& dependencies() const { return m_dependencies; }
    std::chrono::milliseconds now() const;
    std::shared_ptr<DialogService> dialogs() const;
    std::shared_ptr<SystemTrayManagerIF> tray() const;
    std::shared_ptr<GetQdf2UseCaseIF> getQdf2() const;
    GoogleAnalyticsManager* analytics() const;
    void quitApplication() const;

    // The window the dialogs belong to, and its texts (those found when the
    // manager started, else the window's own).
    QWidget* context() const { return m_context.data(); }
    bool isMounted() const { return !m_context.isNull(); }
    void useTexts(const qor_app::AppLocalizations* texts) { m_texts = texts; }
    const qor_app::AppLocalizations& texts() const;

    // Notices of the window; logged instead when it or the dialogs are gone.
    Task<void> showOneButton(DialogType type, std::string message, std::optional<bool> isPositive = std::nullopt) const;
    Task<void> showInternalError(ErrorCode code) const;

private:
    QPointer<QWidget> m_context;
    Logger m_logger;
    ConnectionManagerDependencies m_dependencies;
    const qor_app::AppLocalizations* m_texts = nullptr;
};

} // namespace lumora::app

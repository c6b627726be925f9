#pragma once
// The runner's side of the application's four message channels, answered in
// process: the shared-state preference suite, running applications by bundle
// identifier, the main window's minimised state and what its close button does.
#include <QPointer>
#include <QWidget>

#include "app/qor_app/Utility/MethodChannel.h"

namespace lumora::platform {
class ApplicationRegistry;
}

namespace lumora::runner {

class RunnerChannelHost final : public lumora::app::MethodChannelHost {
public:
    static constexpr const char* kSharedSuiteName = "com.corvane.Projector.SharedState.plist";

    // `registry` null: the current application registry.
    explicit RunnerChannelHost(QWidget* mainWindow = nullptr, lumora::platform::ApplicationRegistry* registry = nullptr);
    void setMainWindow(QWidget* window) { m_mainWindow = window; }

    std::optional<lumora::app::ChannelReply> handle(const QString& channel, const QString& method,
                                                    const QVariantMap& arguments) override;

private:
    std::optional<lumora::app::ChannelReply> handlePlist(const QString& method, const QVariantMap& arguments);

    QPointer<QWidget> m_mainWindow;
    lumora::platform::ApplicationRegistry* m_registry;
};

} // namespace lumora::runner

#pragma once
// The uninstaller's one window: confirming -> removing -> finished. OK
// starts the removal (and quits once it has run), Cancel quits.
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

#include "Uninstaller/Authorization.h"

namespace Ui {
class ViewController;
}
class QLabel;
class QProgressBar;
class QPushButton;

namespace lumora::uninstaller {

class ViewController final : public QWidget {
public:
    // `resourcesFolder` holds "uninstall.sh"; `terminate` ends the
    // application (QCoreApplication::quit unless a test watches it).
    explicit ViewController(QString resourcesFolder, std::function<void()> terminate = {},
                            QWidget* parent = nullptr);
    ~ViewController() override;

    void actionOk();
    void actionCancel();

    bool isExecuted() const { return m_isExecuted; }
    QLabel* lblMessage() const;
    QProgressBar* progressIndicator() const;
    QPushButton* btnOk() const;
    QPushButton* btnCancel() const;

    // The delay between showing "removing" and running the script.
    static constexpr int kRemovalDelayMs = 100;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void initUninstall();
    void doUninstall();
    void postUninstall(bool succeeded);
    bool removeProduct();

    std::unique_ptr<Ui::ViewController> m_ui;
    QString m_resourcesFolder;
    std::function<void()> m_terminate;
    AuthorizationRef m_auth = nullptr;
    bool m_isExecuted = false;
};

} // namespace lumora::uninstaller

/*
 * Drives the uninstaller window from confirmation to result. OK switches the window into its
 * removing state and, after a short timer, acquires an authorization and runs uninstall.sh from
 * the resources folder. The result sets the final message, after which OK quits, and Cancel quits
 * while it is enabled. The authorization sits in m_auth from removeProduct until postUninstall or
 * the destructor frees it.
 */
#include "Uninstaller/ViewController.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QTimer>

#include "Uninstaller/UninstallerStrings.h"
#include "ui_ViewController.h"

namespace lumora::uninstaller {

ViewController::ViewController(QString resourcesFolder, std::function<void()> terminate, QWidget* parent)
    : QWidget(parent), m_ui(std::make_unique<Ui::ViewController>()), m_resourcesFolder(std::move(resourcesFolder)),
      m_terminate(std::move(terminate))
{
    // An empty terminate callback is replaced by quitting the application, so the buttons always
    // have something to call.
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };
    m_ui->setupUi(this);
    connect(m_ui->btnOk, &QPushButton::clicked, this, [this] { actionOk(); });
    connect(m_ui->btnCancel, &QPushButton::clicked, this, [this] { actionCancel(); });
    initUninstall();
}

ViewController::~ViewController()
{
    // Frees an authorization that is still held when the window goes away before postUninstall has
    // run; with none held, this does nothing.
    Authorization::freeAuthorization(&m_auth);
}

QLabel* ViewController::lblMessage() const { return m_ui->lblMessage; }
QProgressBar* ViewController::progressIndicator() const { return m_ui->progressIndicator; }
QPushButton* ViewController::btnOk() const { return m_ui->btnOk; }
QPushButton* ViewController::btnCancel() const { return m_ui->btnCancel; }

void ViewController::initUninstall()
{
    m_ui->progressIndicator->hide();
    // Only the confirmation text is formatted with the product name; the button texts take no
    // argument.
    m_ui->lblMessage->setText(LocalizedString("LZD_CONFIRM_UNINSTALLATION_INFO", TextColumnForLocale(QLocale().name()), kProductName));
    m_ui->btnOk->setText(LocalizedString("LZD_YESNEXT"));
    m_ui->btnCancel->setText(LocalizedString("LZD_NOQUIT"));
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Set on each show on the top-level window, which is this widget itself when it has no parent.
    window()->setWindowTitle(LocalizedString("LZD_CONFIRM_UNINSTALLATION", TextColumnForLocale(QLocale().name()), kProductName));
}

void ViewController::actionCancel()
{
    m_terminate();
}

void ViewController::actionOk()
{
    // Once a removal has run, OK means quit.
    if (m_isExecuted) {
        m_terminate();
        return;
    }
    doUninstall();
}

void ViewController::doUninstall()
{
    // Set before the delay, so an OK press after the result quits instead of starting another
    // removal.
    m_isExecuted = true;
    m_ui->progressIndicator->show();
    m_ui->btnOk->setEnabled(false);
    m_ui->btnCancel->setEnabled(false);
    m_ui->lblMessage->setText(LocalizedString("LZD_REMOVING"));
    // Later, so the window shows the removing state first; nothing runs if
    // the window is gone by then.
    QPointer<ViewController> self(this);
    // The removal runs inside the timer callback, and its result goes straight to postUninstall.
    QTimer::singleShot(kRemovalDelayMs, this, [self] {
        if (self)
            self->postUninstall(self->removeProduct());
    });
}

bool ViewController::removeProduct()
{
    // A failed acquisition leaves m_auth null; the script check comes after acquisition, so a
    // missing script still leaves a record for postUninstall to free.
    if (!Authorization::createAuthorization(&m_auth) || !m_auth)
        return false;
    const QString script = m_resourcesFolder + QStringLiteral("/uninstall.sh");
    if (!QFileInfo(script).isFile())
        return false;
    return Authorization::executeScriptWithPrivileges(m_auth, script);
}

void ViewController::postUninstall(bool succeeded)
{
    m_ui->progressIndicator->hide();
    m_ui->btnOk->setEnabled(true);
    // OK is enabled again and Cancel hidden; because m_isExecuted is set, OK now quits.
    m_ui->btnCancel->hide();
    if (succeeded) {
        m_ui->lblMessage->setText(LocalizedString("LZD_UNINSTALLED"));
    } else {
        m_ui->lblMessage->setText(LocalizedString("LZD_UNINSTALLED_INFO_FAILURE"));
        QPalette palette = m_ui->lblMessage->palette();
        // A failure is also shown by turning the message red.
        palette.setColor(QPalette::WindowText, Qt::red);
        m_ui->lblMessage->setPalette(palette);
    }
    Authorization::freeAuthorization(&m_auth);
}

} // namespace lumora::uninstaller

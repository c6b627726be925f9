#pragma once
// The uninstaller's application side: closing the last window quits, and at
// launch the removal is refused while the application holding exclusive
// access runs.
#include <QString>

#include <functional>

class QWidget;

namespace lumora::uninstaller {

class AppDelegate {
public:
    // `terminate` ends the application (QCoreApplication::quit by default).
    explicit AppDelegate(std::function<void()> terminate = {});

    static constexpr bool applicationShouldTerminateAfterLastWindowClosed() { return true; }
    // No saved window state exists on this platform; kept for its answer.
    static constexpr bool applicationSupportsSecureRestorableState() { return true; }

    // At the end of launching: true when the refusal was shown (and the
    // application terminated once it was dismissed).
    bool applicationDidFinishLaunching(QWidget* window);

    // Hook for tests: shows the refusal (a modal message box by default).
    using AlertPresenter = std::function<void(QWidget* parent, const QString& text, const QString& informative)>;
    void setAlertPresenterForTesting(AlertPresenter presenter) { m_presentAlert = std::move(presenter); }

private:
    bool isRunningOtherApp() const;

    std::function<void()> m_terminate;
    AlertPresenter m_presentAlert;
};

} // namespace lumora::uninstaller

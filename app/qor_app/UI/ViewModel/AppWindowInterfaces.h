#pragma once
// What the main window's start and exit routines need of the window, and the
// platform's request to quit. The view implements the window services over
// its toolkit; the view models and the routines use them.
//
// The routines themselves belong to the application logic: the body calls
// `MainWindowRoutinesIF::startMainWindow` once after its first frame and
// `runExitSequence` when the platform asks to quit.
#include <functional>

#include <QSize>
#include <QString>

#include "Base/LumoraExport.h"
#include "app/qor_app/UI/State/StateNotifier.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

class ConnectionManagerIF;

// The window services of the platform UI toolkit.
class LUMORA_EXPORT AppWindowServiceIF {
public:
    virtual ~AppWindowServiceIF();
    virtual void setMinimumSize(QSize size) = 0;
    virtual void setMaximumSize(QSize size) = 0;
    virtual void setSize(QSize size) = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void show() = 0;
    virtual void minimize() = 0;
    virtual bool isMinimized() const = 0;
    // The transparent background material. Linux has none: the body paints
    // an opaque base under its pages instead, so this records the choice only.
    virtual void setTransparentEffect() = 0;
    // Calls `ready` once the native window exists (at once, on the event
    // loop, when it already does); dropped when the window goes away.
    virtual void whenReady(std::function<void()> ready) = 0;
    // The 532 x 645 main window in its corner of the screen, raised by `offset`.
    virtual Task<void> placeAppBody(int offset) = 0;
};

// The main window's start and exit, built by the application logic.
class LUMORA_EXPORT MainWindowRoutinesIF {
public:
    virtual ~MainWindowRoutinesIF();
    // After the body's first frame: the options, `StartupUsecase.init`, the
    // resident x wizard table and the show sequence, over `window`.
    virtual Task<void> startMainWindow(AppWindowServiceIF& window, bool isWizardShown) = 0;
    // The platform asked to quit: the connection manager's, analytics' and
    // tray's dispose, in order. The application quits when it completes.
    virtual Task<void> runExitSequence(ConnectionManagerIF& connectionManager) = 0;
};

// The application's one request to quit: the tray's exit item, a fatal
// start-up result, the runner's signals and Qt's own quit all come here. One
// listener at a time (the body, which runs the exit sequence) answers whether
// the exit may go ahead; without one the application quits at once. A request
// made while the listener is still answering, or after it agreed, is dropped.
class LUMORA_EXPORT ApplicationExitRequests {
public:
    using Listener = std::function<Task<bool>()>;
    // Registers the listener until the subscription ends.
    static Subscription listen(Listener listener);
    static bool hasListener();
    // Asks the listener and quits when it agrees.
    static void request();
    // Test-only hook: what "quit" does (null restores QCoreApplication::exit(0));
    // also forgets an earlier agreed exit.
    static void SetQuitForTesting(std::function<void()> quit);
};

} // namespace lumora::app

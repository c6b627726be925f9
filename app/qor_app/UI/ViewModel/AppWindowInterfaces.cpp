#include "app/qor_app/UI/ViewModel/AppWindowInterfaces.h"

#include <QCoreApplication>

#include "app/qor_app/Utility/Logger.h"

namespace lumora::app {

AppWindowServiceIF::~AppWindowServiceIF() = default;
MainWindowRoutinesIF::~MainWindowRoutinesIF() = default;

namespace {

struct ExitState {
    int next = 0;
    int current = -1;
    ApplicationExitRequests::Listener listener;
    std::function<void()> quit;
    // A request is waiting for the listener's answer, or the listener agreed
    // and the application quits: later requests change nothing.
    bool asking = false;
    bool quitting = false;
};

ExitState& Exit()
{
    static ExitState state; // UI thread only
    return state;
}

void Quit()
{
    if (Exit().quit)
        Exit().quit();
    else
        // exit(), not quit(): the runner turns Qt's own quit event into an
        // exit request, so quit() would ask again instead of ending.
        QCoreApplication::exit(0);
}

Task<void> AskAndQuit(ApplicationExitRequests::Listener listener)
{
    bool mayExit = false;
    try {
        mayExit = co_await listener();
    } catch (...) {
        Exit().asking = false;
        throw;
    }
    Exit().asking = false;
    if (mayExit) {
        Exit().quitting = true;
        Quit();
    }
}

} // namespace

Subscription ApplicationExitRequests::listen(Listener listener)
{
    const int id = Exit().next++;
    Exit().current = id;
    Exit().listener = std::move(listener);
    return Subscription([id]() {
        if (Exit().current == id) {
            Exit().current = -1;
            Exit().listener = nullptr;
        }
    });
}

bool ApplicationExitRequests::hasListener() { return static_cast<bool>(Exit().listener); }

void ApplicationExitRequests::request()
{
    if (!Exit().listener) {
        Quit();
        return;
    }
    // The tray item, a signal and Qt's quit may all arrive while the exit
    // sequence runs or after it: it runs once.
    if (Exit().asking || Exit().quitting)
        return;
    Exit().asking = true;
    FireAndForget(AskAndQuit(Exit().listener), Logger("ApplicationExitRequests"), "exit request");
}

void ApplicationExitRequests::SetQuitForTesting(std::function<void()> quit)
{
    Exit().quit = std::move(quit);
    Exit().asking = false;
    Exit().quitting = false;
}

} // namespace lumora::app

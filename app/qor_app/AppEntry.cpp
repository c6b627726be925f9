#include "app/qor_app/AppEntry.h"

#include <QWidget>

#include "app/qor_app/Model/Driver/QuorvUtilsDriver.h"
#include "app/qor_app/Startup/AppStartup.h"
#include "app/qor_app/UI/View/WindowService.h"
#include "app/qor_app/Utility/Async.h"

namespace lumora::app {

void StartApplication(QWidget& rootWindow)
{
    // The window is shown by the main window's start, after the duplicate
    // check: a second instance ends before any window appears.
    FireAndForget(RunApplication(rootWindow), Logger("AppStartup"), "start sequence");
}

void RequestExit() { ApplicationExitRequests::request(); }

bool RunExitSequenceWithoutEventLoop(std::chrono::milliseconds limit) { return RunExitSequenceWithoutLoop(limit); }

void EndAtOnceOnExitWhileTheEngineRuns() { QuorvUtilsDriver::EndAtOnceOnExitWhileRunning(); }

} // namespace lumora::app

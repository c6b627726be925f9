#pragma once
// The application library's entry point, called by the runner once it owns
// the QApplication, the root window and the channel host.
#include <chrono>

#include "Base/LumoraExport.h"

class QWidget;

namespace lumora::app {

// Starts the application in `rootWindow`. Start-up fills the window and the
// service locator; until then the window stays empty.
LUMORA_EXPORT void StartApplication(QWidget& rootWindow);

// Asks the application to end through its exit sequence (the same request
// as the tray's exit item): the runner's quit and its signals use it.
LUMORA_EXPORT void RequestExit();

// The same exit sequence once the display connection is gone for good (its
// X server ended): the toolkit's event loop cannot turn again (its X11
// platform ends the process at the next turn), so the hand-overs it would
// deliver to the sequence (worker results, engine events, queued calls) are
// delivered here for at most `limit`. Timers never fire without the loop:
// when the sequence waits for one and cannot end in time, the engine is
// released directly. Returns whether the sequence ended; the caller ends the
// process. UI thread only.
LUMORA_EXPORT bool RunExitSequenceWithoutEventLoop(std::chrono::milliseconds limit);

// From now on, an exit() while the engine runs (between its initialisation
// and its uninitialisation: a library that ends the process on its own, say)
// ends the process at once with status 1, before the engine's static
// destructors could run under its threads. The runner asks for it before
// starting the application; test programs keep the plain exit.
LUMORA_EXPORT void EndAtOnceOnExitWhileTheEngineRuns();

} // namespace lumora::app

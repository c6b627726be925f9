#pragma once
// The application library's entry point, called by the runner once it owns
// the QApplication, the root window and the channel host.
#include "Base/LumoraExport.h"

class QWidget;

namespace lumora::app {

// Starts the application in `rootWindow`. Start-up fills the window and the
// service locator; until then the window stays empty.
LUMORA_EXPORT void StartApplication(QWidget& rootWindow);

// Asks the application to end through its exit sequence (the same request
// as the tray's exit item): the runner's quit and its signals use it.
LUMORA_EXPORT void RequestExit();

} // namespace lumora::app

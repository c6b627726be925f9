#pragma once
// The one way the application asks to end: the tray's exit item, a fatal
// start-up error, the runner's signals and the window's quit all make the
// same request, which runs the exit sequence before the process ends.
#include <functional>

#include "Base/LumoraExport.h"

namespace lumora::app {

// Runs the installed exit handler (later, on the UI thread's loop); without
// one, ends the Qt application's loop with exit code 0.
LUMORA_EXPORT void RequestApplicationExit();

// Installs the handler (null restores the plain quit). Start-up installs the
// exit sequence here.
LUMORA_EXPORT void InstallApplicationExitHandler(std::function<void()> handler);

} // namespace lumora::app

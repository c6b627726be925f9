#pragma once
// Start-up wiring of the drawing-data services into the service locator.
#include "Base/LumoraExport.h"

namespace lumora::app {

// Registers FileServiceIF, SaveQdf2UsecaseIF, ConvertQdf2UsecasaeIF,
// Qdf2ReceiverIF and GetQdf2UseCaseIF as singletons.
LUMORA_EXPORT void setupSingletons();

} // namespace lumora::app

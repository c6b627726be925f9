#pragma once
// Test-only hooks of the engine library's facade.
#include "Base/LumoraExport.h"

class IEngine;

// The engine the facade drives from now on; null restores the process-wide
// one. Returns the engine installed before.
LUMORA_TEST_HOOK IEngine* InstallQuorvUtilsEngineForTesting(IEngine* engine);
// Returns the connection status, the user-list count and the stored user id
// to their starting values, so one test process can run many sequences.
LUMORA_TEST_HOOK void ResetQuorvUtilsStatusForTesting();

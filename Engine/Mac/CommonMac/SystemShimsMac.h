#pragma once
// Thin stand-ins for the system calls the projection side reads directly.
#include "Base/LumoraExport.h"

// The scale factor of the first screen, truncated; at least 1.
LUMORA_EXPORT unsigned int GetScreenFactorScale();

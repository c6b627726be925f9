#pragma once
// The facade's two log channels. Lines start with the writing function's
// name; nothing is written while a channel is not open.
#include "Engine/common/CLogManager.h"

#define QU_UILOG(...)                                                                                          \
    do {                                                                                                       \
        if (g_pUILog)                                                                                          \
            g_pUILog->outW(__VA_ARGS__);                                                                       \
    } while (0)
#define QU_PJLOG(...)                                                                                          \
    do {                                                                                                       \
        if (g_pPrjControllerLog)                                                                               \
            g_pPrjControllerLog->outW(__VA_ARGS__);                                                            \
    } while (0)

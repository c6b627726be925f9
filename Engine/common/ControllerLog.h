#pragma once
// Short names for the projector-controller log channel, as the command,
// user-list, dongle and USB code write them: PLOG (projector commands), DLOG
// (dongle link), ULOG (user list and USB transport). All three write the
// same channel.
#include "Engine/common/CLogManager.h"

#define PLOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)
#define DLOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)
#define ULOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)

// The same channel for code that may run before the engine has opened its
// logs (tests, early set-up): nothing is written while the channel is null.
#define PJ_LOG(...)                                                                                            \
    do {                                                                                                       \
        if (g_pPrjControllerLog)                                                                               \
            g_pPrjControllerLog->outW(__VA_ARGS__);                                                            \
    } while (0)

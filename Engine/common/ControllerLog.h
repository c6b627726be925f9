#pragma once
// Short names for the projector-controller log channel, as the command,
// user-list, dongle and USB code write them: PLOG (projector commands), DLOG
// (dongle link), ULOG (user list and USB transport). All three write the
// same channel.
#include "CLogManager.h"

#define PLOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)
#define DLOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)
#define ULOG(...) g_pPrjControllerLog->outW(__VA_ARGS__)

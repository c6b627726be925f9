#pragma once
// The engine's fifteen log channels, reached through exported pointers.
// Each line is "yyyy-MM-dd HH:mm:ss,SSS" + ",   " + message + line feed.
// Engine lines usually start with "%ls. %ld. " (function name, source line).
#include "LumoraExport.h"

class LUMORA_EXPORT CLogManager {
public:
    virtual ~CLogManager() {}
    [[gnu::format(printf, 2, 3)]] virtual void outA(char const* format, ...) = 0;
    virtual void outW(wchar_t const* format, ...) = 0;
    virtual void Dump(void* data, int size) = 0;
};

LUMORA_EXPORT extern CLogManager* g_pFWLog;
LUMORA_EXPORT extern CLogManager* g_pESSIDLog;
LUMORA_EXPORT extern CLogManager* g_pPrjSearchLog;
LUMORA_EXPORT extern CLogManager* g_pSearchThreadLog;
LUMORA_EXPORT extern CLogManager* g_pDispCaptureLog;
LUMORA_EXPORT extern CLogManager* g_pPrjControllerLog;
LUMORA_EXPORT extern CLogManager* g_pUILog;
LUMORA_EXPORT extern CLogManager* g_pAudioLog;
LUMORA_EXPORT extern CLogManager* g_pAudioPLog;
LUMORA_EXPORT extern CLogManager* g_pPerformanceLog;
LUMORA_EXPORT extern CLogManager* g_pPerformanceSendLog;
LUMORA_EXPORT extern CLogManager* g_pAudioPerformanceLog;
LUMORA_EXPORT extern CLogManager* g_pMovieSendingLog;
LUMORA_EXPORT extern CLogManager* g_pUDServiceLog;
LUMORA_EXPORT extern CLogManager* g_pUDDeviceLog;

// Debug prints that are switched off: the message is discarded.
LUMORA_EXPORT void DummyOut(wchar_t const* format, ...);
[[gnu::format(printf, 1, 2)]] LUMORA_EXPORT void DummyOutA(char const* format, ...);

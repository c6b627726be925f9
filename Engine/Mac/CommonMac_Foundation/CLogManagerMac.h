#pragma once
// One log channel: its file in the user's log folder (only with verbose
// logging) and, for two channels, a file in the desktop "RWD_LOG" folder
// (only when that folder exists; it is never created). Each line is formatted
// whole into a buffer and written as bytes under the channel's lock, so lines
// from several threads never interleave and narrow and wide writes mix.
#include <cstdio>
#include <pthread.h>
#include <string>

#include "Engine/common/CLogManager.h"

class LUMORA_EXPORT CLogManagerMac : public CLogManager {
public:
    explicit CLogManagerMac(wchar_t const* channelName);
    CLogManagerMac(wchar_t const* channelName, wchar_t const* desktopFileName);
    ~CLogManagerMac() override;
    CLogManagerMac(const CLogManagerMac&) = delete;
    CLogManagerMac& operator=(const CLogManagerMac&) = delete;

    [[gnu::format(printf, 2, 3)]] void outA(char const* format, ...) override;
    void outW(wchar_t const* format, ...) override;
    void Dump(void* data, int size) override;

    // Whether verbose logging is on: "VERBOSE" in the environment (any value)
    // or as a key of the bundle's Info.plist.
    static bool IsVerbose();
    // "yyyy-MM-dd HH:mm:ss,SSS" of a wall-clock time in the local time zone.
    static std::string FormatTimeStamp(long long secondsSinceEpoch, int milliseconds);

private:
    void OpenFiles(wchar_t const* channelName, wchar_t const* desktopFileName);
    void WriteLine(const std::string& message);

    FILE* m_pLogFile = nullptr;
    FILE* m_pDesktopFile = nullptr;
    pthread_mutex_t m_lineMutex = PTHREAD_MUTEX_INITIALIZER;
};

// The channel objects behind the exported pointers of CLogManager.h.
LUMORA_EXPORT extern CLogManagerMac& g_FWLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_ESSIDLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_PrjSearchLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_SearchThreadLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_CaptureLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_PrjControllerLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pUILogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pAudioLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pAudioPLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pPerformanceLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pPerformanceSendLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pAudioPerformanceLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pMovieSendingLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pUDServiceLogMac;
LUMORA_EXPORT extern CLogManagerMac& g_pUDDeviceLogMac;

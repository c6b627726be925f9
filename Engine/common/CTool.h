#pragma once
// Helpers shared by all engine libraries.
#include "Base/LumoraExport.h"

class CPerformanceInfo;

// Connect kinds of the engine (the find mode of a connection).
constexpr int kConnectKindUsbDongle = 3;
constexpr int kConnectKindPseudoDongle = 4;

class CTool {
public:
    // Dongle mode: the USB dongle or the pseudo dongle over TCP.
    static bool IsMartenMode(int connectKind)
    {
        return connectKind == kConnectKindUsbDongle || connectKind == kConnectKindPseudoDongle;
    }

    // Sink of detailed performance traces; the message is discarded.
    LUMORA_EXPORT static void PerformanceLogDetail(wchar_t const* format, ...);

    // Whether pictures go at the minimum setting (defined with the tuning tables).
    LUMORA_EXPORT static bool RequireMinimumSetting(int mode, CPerformanceInfo* info);
};

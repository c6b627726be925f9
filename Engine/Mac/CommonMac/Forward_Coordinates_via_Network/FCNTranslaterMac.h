#pragma once
// The injection layer as the portable translater reaches it: the input
// record, the input flags, the event constants and the plain functions over
// the injection object. A handle is used only while it names a live
// injection object; anything else is refused (0, null or nothing done).
#include <cstdint>

#include "LumoraExport.h"

// Input flags; the translater uses them as its event codes too.
inline constexpr uint64_t MOUSEEVENTF_MOVE = 0x0001;
inline constexpr uint64_t MOUSEEVENTF_LEFTDOWN = 0x0002;
inline constexpr uint64_t MOUSEEVENTF_LEFTUP = 0x0004;
inline constexpr uint64_t MOUSEEVENTF_RIGHTDOWN = 0x0008;
inline constexpr uint64_t MOUSEEVENTF_RIGHTUP = 0x0010;
inline constexpr uint64_t MOUSEEVENTF_ABSOLUTE = 0x8000;

// Event types of the posted events.
inline constexpr int NX_LMOUSEDOWN = 1;
inline constexpr int NX_LMOUSEUP = 2;
inline constexpr int NX_RMOUSEDOWN = 3;
inline constexpr int NX_RMOUSEUP = 4;
inline constexpr int NX_MOUSEMOVED = 5;
inline constexpr int NX_LMOUSEDRAGGED = 6;
inline constexpr int NX_RMOUSEDRAGGED = 7;
inline constexpr int NX_SUBTYPE_TABLET_POINT = 1;
inline constexpr int kNXEventDataVersion = 2;
inline constexpr int kIOHIDSetCursorPosition = 2;

// One mouse-style input record; x and y are 0..65535 over the main screen.
struct FCN_INPUT_INFO {
    uint16_t type = 0;
    int64_t x = 0;
    int64_t y = 0;
    uint64_t data = 0;
    uint64_t flags = 0;
    uint64_t time = 0;
    uint64_t extra = 0;
};

using FCNTimerCallback = void (*)(void* context);

LUMORA_EXPORT void* CreateFCNMac();
LUMORA_EXPORT void StartFCNMac(void* handle);
LUMORA_EXPORT void StopFCNMac(void* handle);
LUMORA_EXPORT void ReleaseFCNMac(void* handle);
// Records are stepped by sizeof(FCN_INPUT_INFO); recordSize is not used.
LUMORA_EXPORT int SendInputEventsFCNMac(void* handle, int count, FCN_INPUT_INFO* records, int recordSize);
LUMORA_EXPORT void ClearEventFCNMac(void* handle);
LUMORA_EXPORT void SetTimerCallbackFCNMac(void* handle, FCNTimerCallback callback);
LUMORA_EXPORT void* SetTimerFCNMac(void* handle, int milliseconds, void* context);
LUMORA_EXPORT void KillTimerFCNMac(void* handle, void* timer);
LUMORA_EXPORT int NeedsSwapMouseButtonFCNMac(void* handle);
// True while the timer is a live timer of the object that has yet to fire:
// lets a firing callback see that its entry was re-armed meanwhile.
LUMORA_EXPORT bool IsTimerPendingFCNMac(void* handle, void* timer);

// Writes one "%s\n" line on the projector-control channel.
[[gnu::format(printf, 1, 2)]] LUMORA_EXPORT void FCNMacLog(const char* format, ...);
// Maps value from inLow..inHigh to outLow..outHigh, kept to 16 bits; 0 when
// the input bounds are equal.
LUMORA_EXPORT int ScalePressure(int value, int inLow, int inHigh, int outLow, int outHigh);

#pragma once
// Records shared by the pen receive client and the translater.
#include <cstdint>

// One pen event handed from a receive client to the translater.
struct tag_PEN_INFO {
    int32_t nProjectorID = 0;
    int64_t llPenKey = 0;     // projector id × 65536 + pen id
    uint64_t ullEventCode = 0; // from the packet; the translater writes its own
    uint64_t ullButtons = 0;   // bit 0 tip or left, bit 1 barrel or right
    uint16_t x = 0;            // 0..65535
    uint16_t y = 0;
    uint64_t ullCarried = 0; // passed on, not interpreted
};

// Touch input; this system forwards none, so the record stays opaque.
struct _TOUCHPANEL_INFO {
    uint8_t data[42] = {};
};

// Status callback of the translater's owner: (manager, projector id, code).
using FCNCallbackMessageProc = int (*)(void* manager, int projectorId, int code);

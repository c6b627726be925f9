#pragma once
// The record of network event 10001: one command datagram (id 1 or 10) that
// arrived on a UDP command server. It lives on the receiving thread's stack
// for the duration of the callback; `data` is valid only during the call.
// The network manager sets `sender` to the datagram's real source address.
#include <cstddef>
#include <cstdint>

#include "CIPAddress.h"

// Laid out as the network manager fills it: local at 8, sender at 376.
struct _TRVENGINE_NMCALLBACK_COMMAND {
    uint32_t size;              // 760
    CIPAddress local;           // the address the UDP server is bound to
    CIPAddress sender;          // the datagram's source address
    const unsigned char* data;  // the datagram bytes
    int32_t length;
};
static_assert(sizeof(_TRVENGINE_NMCALLBACK_COMMAND) == 760);
constexpr uint32_t kNmCallbackCommandSize = 760;

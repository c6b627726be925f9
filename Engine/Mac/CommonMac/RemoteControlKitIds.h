#pragma once
// The USB ids of the remote-control (presenter) kit whose presence turns the
// projector's page commands off. Settings of this build: change them here
// for another kit.
#include <cstdint>

inline constexpr uint32_t kRemoteControlKitVendorID = 0xFFF0;
inline constexpr uint32_t kRemoteControlKitProductID = 0x0A01;

#pragma once
// Constants of the FC5 stream that the format leaves to us, chosen once here.
// Encoder, decoder and tests all use these.
#include <cstdint>

namespace fc5 {

// XOR applied to the three bytes of a row's first pixel (s2, s1, s0 in stream
// order). Any value works as long as both ends agree.
inline constexpr uint8_t kScramble[3] = {0x5A, 0xC3, 0x96};

// Look-ahead places past a row's end hold values above any 24-bit colour, all
// different, so no run or repeat test can match them.
inline constexpr uint32_t kSentinelBase = 0x1000000u;
inline constexpr uint32_t kSentinelStep = 17u;      // lossless-first coder
inline constexpr uint32_t kLossySentinelStep = 1u; // lossy coder

// Credit earned and spent by the lossless-first coder.
inline constexpr unsigned kCreditHit = 8;         // one-nibble hit, three-pixel run
inline constexpr unsigned kCreditPairNormal = 4;  // codes 9 and A
inline constexpr unsigned kCreditPairFresh = 12;  // F9
inline constexpr unsigned kCreditSingleNormal = 16; // code 8
inline constexpr unsigned kCreditSingleFresh = 24;  // F8

inline constexpr int kRecordHeaderBytes = 7; // length field + first pixel
inline constexpr char kVersion[] = "0.91  04/09/2007";

} // namespace fc5

#pragma once
// Fixed values of the session cryptography that every side reproducing it
// must share: the session-key transform, the moderator password blocks and
// the counter start values of the counter-mode channels. The test peers read
// this file for the values, so each one stays a single
// `inline constexpr <type> <name> = <value>;` line.
#include <cstdint>

namespace session_crypto {

// --- PN transform of the session key --------------------------------------
// Generator word: its highest set bit is the register length n (16 here).
inline constexpr uint32_t kPnGeneratorWord = 0x0001002D;
// Taps whose parity (over the low n bits) feeds the register.
inline constexpr uint32_t kPnTapMask = 0x0000B400;
// Low input bits that count the steps, and the steps added to that count.
inline constexpr uint32_t kPnStepCountBits = 4;
inline constexpr uint32_t kPnStepOffset = 17;
// Register bit that each step moves into the output accumulator (0 to 31).
inline constexpr uint32_t kPnOutputBit = 15;

// --- Moderator password blocks ----------------------------------------------
// Reserved nibble positions (of 0 to 31): none is 0 or 31 and no two are
// neighbours, so the writer's skip-by-one never lands on another reserved
// position and its wrap between 31 and 0 needs no check.
inline constexpr int kPasswordFlagsPos = 6;
inline constexpr int kPasswordLengthPos = 13;
inline constexpr int kPasswordUnusedPos = 22;
// Step sizes s (the walk moves s + 1 carrier entries per digit), chosen by
// flags bit 1, and start indexes in the 29-entry carrier sequence, chosen by
// flags bit 2.
inline constexpr int kPasswordStepSize0 = 4;
inline constexpr int kPasswordStepSize1 = 10;
inline constexpr int kPasswordStartIndex0 = 3;
inline constexpr int kPasswordStartIndex1 = 19;
// Nibble code of each digit 0 to 9; the six other nibble values are no code.
inline constexpr uint8_t kPasswordDigitCodes[10] = {0x7, 0xC, 0x2, 0xE, 0x9, 0x0, 0x5, 0xB, 0x3, 0xD};

// --- Counter start values of the counter-mode encoders -----------------------
// One per channel that shares a DEK, all different, so that no two channels
// ever use the same keystream.
inline constexpr uint64_t kCtrStartPicture = 0x50C7A1E20000B001ULL;
inline constexpr uint64_t kCtrStartAudio = 0x50C7A1E20000A0D1ULL;
inline constexpr uint64_t kCtrStartShareInformation = 0x50C7A1E2000051F0ULL;
inline constexpr uint64_t kCtrStartPen = 0x50C7A1E200009E11ULL;

} // namespace session_crypto

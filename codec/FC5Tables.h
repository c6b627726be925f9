#pragma once
// Constant tables of the FC5 codec.
#include <array>
#include <cstdint>

namespace fc5 {

// Start colours of the per-row move-to-front dictionary, positions 0 to 7.
extern const std::array<uint32_t, 8> DICTIONARY;

// Delta offsets: FC5I_Q_TABLE[q][p] is added to component p for quantiser
// index q (q = 0 keeps p; q = 15 repeats 14 and is never written).
extern const std::array<std::array<int16_t, 256>, 16> FC5I_Q_TABLE;

// Quantiser: FC5_Q_TABLE[p][m] for m = |x - p| (1..255). Low nibble: index
// for x > p; high nibble: index for x < p. Entry m = 0 is unused (0).
extern const std::array<std::array<uint8_t, 256>, 256> FC5_Q_TABLE;

// Both results of quantising x against p in one entry: index << 8 | the
// rebuilt component. Derived from the two tables above.
extern const std::array<std::array<uint16_t, 256>, 256> kDeltaCode;

// Quantises component x against the previous component p: returns the index
// and stores the reconstructed component in reconstructed.
inline unsigned Quantise(unsigned p, unsigned x, unsigned& reconstructed)
{
    const unsigned code = kDeltaCode[p][x];
    reconstructed = code & 0xFFu;
    return code >> 8;
}

// The component index q rebuilds from previous component p (clamped).
extern const std::array<std::array<uint8_t, 256>, 16> kRebuilt;

inline unsigned Reconstruct(unsigned p, unsigned q)
{
    return kRebuilt[q & 0x0Fu][p];
}

} // namespace fc5

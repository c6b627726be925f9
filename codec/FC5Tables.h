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

// Quantises component x against the previous component p: returns the index
// and stores the reconstructed component in reconstructed.
inline unsigned Quantise(unsigned p, unsigned x, unsigned& reconstructed)
{
    if (x == p) {
        reconstructed = p;
        return 0;
    }
    const unsigned q = x > p ? (FC5_Q_TABLE[p][x - p] & 0x0Fu) : (FC5_Q_TABLE[p][p - x] >> 4);
    int value = static_cast<int>(p) + FC5I_Q_TABLE[q][p];
    reconstructed = static_cast<unsigned>(value < 0 ? 0 : value > 255 ? 255 : value);
    return q;
}

// The component that index q gives from previous component p (clamped).
inline unsigned Reconstruct(unsigned p, unsigned q)
{
    const int value = static_cast<int>(p) + FC5I_Q_TABLE[q & 0x0Fu][p];
    return static_cast<unsigned>(value < 0 ? 0 : value > 255 ? 255 : value);
}

} // namespace fc5

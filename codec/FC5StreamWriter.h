#pragma once
// Nibble writer of the FC5 stream. Every write continues at the current
// nibble position: a pending high nibble is completed first.
#include "FC5Constants.h"
#include "Zvq.h"

#include <cstdint>

namespace fc5 {

inline void WriterInit(FC5StreamWriter& writer, unsigned char* buffer)
{
    writer.start = buffer;
    writer.cursor = buffer;
    writer.pending = 0;
    writer.pendingBits = 0;
}

inline void WriteNibble(FC5StreamWriter& writer, unsigned value)
{
    value &= 0x0Fu;
    if (writer.pendingBits == 0) {
        writer.pending = value << 28;
        writer.pendingBits = 4;
    } else {
        *writer.cursor++ = static_cast<unsigned char>(writer.pending >> 24 | value);
        writer.pending = 0;
        writer.pendingBits = 0;
    }
}

inline void WriteThreeNibbles(FC5StreamWriter& writer, unsigned a, unsigned b, unsigned c)
{
    WriteNibble(writer, a);
    WriteNibble(writer, b);
    WriteNibble(writer, c);
}

// 24 bits, most significant first.
inline void Write24(FC5StreamWriter& writer, uint32_t value)
{
    if (writer.pendingBits == 0) {
        writer.cursor[0] = static_cast<unsigned char>(value >> 16);
        writer.cursor[1] = static_cast<unsigned char>(value >> 8);
        writer.cursor[2] = static_cast<unsigned char>(value);
        writer.cursor += 3;
        return;
    }
    writer.cursor[0] = static_cast<unsigned char>(writer.pending >> 24 | (value >> 20 & 0x0Fu));
    writer.cursor[1] = static_cast<unsigned char>(value >> 12);
    writer.cursor[2] = static_cast<unsigned char>(value >> 4);
    writer.cursor += 3;
    writer.pending = (value & 0x0Fu) << 28;
}

inline uint32_t Scramble(uint32_t colour)
{
    return colour ^ (static_cast<uint32_t>(kScramble[0]) << 16 | static_cast<uint32_t>(kScramble[1]) << 8 |
                     static_cast<uint32_t>(kScramble[2]));
}

// A code nibble followed by a colour (codes 8 to E): 28 bits.
inline void Put28Bit(FC5StreamWriter& writer, unsigned code, uint32_t colour)
{
    WriteNibble(writer, code);
    Write24(writer, colour);
}

// F, a second nibble and a colour (F8, F9, FA): 32 bits.
inline void PutChangeColor(FC5StreamWriter& writer, unsigned code, uint32_t colour)
{
    WriteNibble(writer, 0x0F);
    WriteNibble(writer, code);
    Write24(writer, colour);
}

// Completes a pending nibble with 0.
inline void WriterFlush(FC5StreamWriter& writer)
{
    if (writer.pendingBits != 0)
        WriteNibble(writer, 0);
}

} // namespace fc5

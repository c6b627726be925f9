#pragma once
// Single-bit flags of the capability items: a test and a setter that changes
// only its own bit.

namespace capbits {

inline bool test(unsigned value, int number) { return (value >> number) & 1u; }

inline void assign(unsigned char& value, int number, bool on)
{
    value = static_cast<unsigned char>(on ? (value | (1u << number)) : (value & ~(1u << number)));
}

} // namespace capbits

#pragma once
// Short digit strings (moderator password, shared whiteboard PIN) hidden in
// a 16-byte block of 32 nibbles: three reserved nibbles (flags, length, one
// unused) and 29 carrier nibbles. The digits sit along a walk through the
// carrier sequence whose direction, step size and start index the flags
// choose, each as a nibble code; every other nibble is random.
// Reserved positions, step sizes, start indexes and the code table are in
// SessionCryptoConstants.h.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CModeratorPasswordConverter {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kNibbleCount = 32;
    static constexpr int kCarrierCount = 29;
    static constexpr unsigned int kMaxDigits = 15;
    static constexpr unsigned char kNoCode = 255;
    // Flags nibble bits.
    static constexpr unsigned char kFlagBackwards = 0x1;
    static constexpr unsigned char kFlagSecondStep = 0x2;
    static constexpr unsigned char kFlagSecondStart = 0x4;
    static constexpr unsigned char kFlagAuthenticated = 0x8;

    CModeratorPasswordConverter() = default;

    // Reads a block: the authenticated marker, then (unless it is set) the
    // digits (values 0 to 9, at most 15) and their count. False for a null
    // argument, a zero length nibble or a digit nibble that is no code; the
    // outputs are then not to be used. A marked block gives true without
    // digits and leaves the length output unchanged.
    bool GetModeratorPassword(const unsigned char* block, bool* authenticated, unsigned char* digits,
                              unsigned int* length);
    // Writes a block of `count` digits (values 0 to 9, count below 16).
    // startIndex and stepSize must be one of the two fixed values each.
    // False, with nothing written, for anything else, and when the random
    // source fails.
    bool SetModeratorPassword(const unsigned char* digits, unsigned int count, unsigned char* block, bool backwards,
                              int startIndex, int stepSize);
    // Writes a random block with the authenticated marker set.
    bool SetAuthedModeratorPassword(unsigned char* block);

    // The flags and length nibbles found by the last read (0 before any).
    unsigned char flags() const { return m_flags; }
    unsigned char lengthNibble() const { return m_length; }

    // Stores the nibble as flags or length when the position is theirs;
    // true when the position is reserved.
    bool IsSpecialPos(unsigned char nibble, int pos);
    static bool IsSpecialPos(int pos);
    static unsigned char code2num(unsigned char code);
    static unsigned char num2code(unsigned char digit);
    // The reader's step through the carrier sequence by n entries.
    static int getNextPos(int index, int n, bool backwards);
    // The writer's step over the nibble positions by n non-reserved ones.
    static int getNextPosForSet(int pos, int n, bool backwards);
    // Random block filling; false when the random source fails.
    static bool setRand(unsigned char* block);
    // Replaces the nibble at a position.
    static void setData(unsigned char* block, int pos, unsigned char value);
    // ORs a value into the nibble at a position.
    static void wrapData(unsigned char* block, int pos, unsigned char value);
    // Byte index and half (true: high nibble) of a nibble position.
    static void getPos(int pos, int* byteIndex, bool* high);
    // The nibble position of a carrier index, or -1 out of range.
    static int carrierPosition(int index);

private:
    unsigned char m_flags = 0;
    unsigned char m_length = 0;
};

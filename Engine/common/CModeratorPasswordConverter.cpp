/*
 * Hides a digit string in a 16-byte block and reads it back. SetModeratorPassword fills a local
 * block with random bytes, writes the flags and length nibbles, then stores each digit's code by
 * stepping over nibble positions and skipping reserved ones. GetModeratorPassword gathers the 29
 * non-reserved nibbles, in position order, into a carrier array and walks it by index with the
 * same direction, step and start. The two walks meet because skipping reserved positions equals
 * stepping through the carrier array. Reading stores the flags and length nibbles in the object as
 * a side effect.
 */
#include "Engine/common/CModeratorPasswordConverter.h"

#include <cstring>

#include "Engine/common/SessionCryptoConstants.h"
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

using namespace session_crypto;

// Positions 0 and 31 are carriers, so the writer's wrap between them needs no check, and with no
// two reserved nibbles adjacent, one move skips at most one reserved position.
static_assert(kPasswordFlagsPos > 0 && kPasswordFlagsPos < 31 && kPasswordLengthPos > 0 && kPasswordLengthPos < 31 &&
                  kPasswordUnusedPos > 0 && kPasswordUnusedPos < 31,
              "reserved nibbles are never 0 or 31");
static_assert(kPasswordFlagsPos + 1 < kPasswordLengthPos && kPasswordLengthPos + 1 < kPasswordUnusedPos,
              "reserved nibbles are ordered and never neighbours");
// The stored step is one less than the move. A move of 1 to 28, below the 29 carriers, lets
// getNextPos wrap with a single subtraction or addition. Because 29 is prime, up to 15 digits
// never land on the same carrier twice.
static_assert(kPasswordStepSize0 >= 0 && kPasswordStepSize0 + 1 <= 28 && kPasswordStepSize1 >= 0 &&
                  kPasswordStepSize1 + 1 <= 28 && kPasswordStepSize0 != kPasswordStepSize1,
              "step sizes move 1 to 28 entries");
static_assert(kPasswordStartIndex0 >= 0 && kPasswordStartIndex0 <= 28 && kPasswordStartIndex1 >= 0 &&
                  kPasswordStartIndex1 <= 28 && kPasswordStartIndex0 != kPasswordStartIndex1,
              "start indexes lie in the carrier sequence");

bool CModeratorPasswordConverter::GetModeratorPassword(const unsigned char* block, bool* authenticated,
                                                       unsigned char* digits, unsigned int* length)
{
    if (!block || !digits || !authenticated || !length)
        return false;
    // Carrier index i is the i-th non-reserved nibble in position order, the same mapping
    // carrierPosition uses for the writer.
    unsigned char carrier[kCarrierCount];
    int carried = 0;
    for (int pos = 0; pos < kNibbleCount; ++pos) {
        int byteIndex = 0;
        bool high = false;
        getPos(pos, &byteIndex, &high);
        const unsigned char nibble = high ? (block[byteIndex] >> 4) : (block[byteIndex] & 0x0F);
        if (!IsSpecialPos(nibble, pos))
            carrier[carried++] = nibble;
    }
    // This is checked before the marker, so an authenticated block also needs a nonzero length
    // nibble.
    if (m_length == 0)
        return false;

    const bool backwards = (m_flags & kFlagBackwards) != 0;
    // The +1 turns the stored step size into the number of carrier entries moved, matching the
    // writer's stepSize + 1.
    const int step = ((m_flags & kFlagSecondStep) ? kPasswordStepSize1 : kPasswordStepSize0) + 1;
    int index = (m_flags & kFlagSecondStart) ? kPasswordStartIndex1 : kPasswordStartIndex0;
    *authenticated = (m_flags & kFlagAuthenticated) != 0;
    // The remaining flag bits of a marked block are random and never used.
    if (*authenticated)
        return true;

    for (unsigned int i = 0; i < m_length; ++i) {
        const unsigned char digit = code2num(carrier[index]);
        if (digit == kNoCode)
            return false;
        digits[i] = digit;
        index = getNextPos(index, step, backwards);
    }
    *length = m_length;
    return true;
}

bool CModeratorPasswordConverter::SetModeratorPassword(const unsigned char* digits, unsigned int count,
                                                       unsigned char* block, bool backwards, int startIndex,
                                                       int stepSize)
{
    if (!digits || !block || count > kMaxDigits)
        return false;
    if (startIndex != kPasswordStartIndex0 && startIndex != kPasswordStartIndex1)
        return false;
    if (stepSize != kPasswordStepSize0 && stepSize != kPasswordStepSize1)
        return false;
    for (unsigned int i = 0; i < count; ++i)
        if (digits[i] > 9)
            return false;

    // The block is built in a local copy and copied out only at the end, so a failure leaves the
    // caller's block as it was.
    unsigned char filled[kBlockSize];
    if (!setRand(filled))
        return false;
    unsigned char flags = backwards ? kFlagBackwards : 0;
    if (startIndex == kPasswordStartIndex1)
        flags |= kFlagSecondStart;
    if (stepSize == kPasswordStepSize1)
        flags |= kFlagSecondStep;
    // setData replaces the whole nibble, so a random authenticated bit is cleared, while the
    // unused reserved nibble keeps its random value.
    setData(filled, kPasswordFlagsPos, flags);
    setData(filled, kPasswordLengthPos, static_cast<unsigned char>(count));

    // startIndex was checked to be one of the two constants, both at most 28, so this is never -1.
    int pos = carrierPosition(startIndex);
    for (unsigned int i = 0; i < count; ++i) {
        setData(filled, pos, num2code(digits[i]));
        pos = getNextPosForSet(pos, stepSize + 1, backwards);
    }
    std::memcpy(block, filled, kBlockSize);
    return true;
}

bool CModeratorPasswordConverter::SetAuthedModeratorPassword(unsigned char* block)
{
    if (!block)
        return false;
    unsigned char filled[kBlockSize];
    if (!setRand(filled))
        return false;
    // ORing leaves the other three flag bits random, which is harmless because the reader returns
    // before using them.
    wrapData(filled, kPasswordFlagsPos, kFlagAuthenticated);
    // A reader refuses a zero length before it looks at the marker, so the
    // random length nibble must not be 0.
    int byteIndex = 0;
    bool high = false;
    getPos(kPasswordLengthPos, &byteIndex, &high);
    if (((high ? filled[byteIndex] >> 4 : filled[byteIndex]) & 0x0F) == 0)
        wrapData(filled, kPasswordLengthPos, 1);
    std::memcpy(block, filled, kBlockSize);
    return true;
}

bool CModeratorPasswordConverter::IsSpecialPos(unsigned char nibble, int pos)
{
    if (pos == kPasswordFlagsPos)
        m_flags = nibble & 0x0F;
    else if (pos == kPasswordLengthPos)
        m_length = nibble & 0x0F;
    return IsSpecialPos(pos);
}

bool CModeratorPasswordConverter::IsSpecialPos(int pos)
{
    return pos == kPasswordFlagsPos || pos == kPasswordLengthPos || pos == kPasswordUnusedPos;
}

unsigned char CModeratorPasswordConverter::code2num(unsigned char code)
{
    for (unsigned char digit = 0; digit < 10; ++digit)
        if (kPasswordDigitCodes[digit] == code)
            return digit;
    return kNoCode;
}

unsigned char CModeratorPasswordConverter::num2code(unsigned char digit)
{
    return digit > 9 ? kNoCode : kPasswordDigitCodes[digit];
}

// Going backwards, index 3 moved by 5 gives 3 - 5 + 29 = 27. Going forwards, 27 moved by 5 gives
// 32 - 29 = 3.
int CModeratorPasswordConverter::getNextPos(int index, int n, bool backwards)
{
    if (backwards)
        return n > index ? index - n + kCarrierCount : index - n;
    const int next = index + n;
    return next >= kCarrierCount ? next - kCarrierCount : next;
}

int CModeratorPasswordConverter::getNextPosForSet(int pos, int n, bool backwards)
{
    // Each round moves one position and skips at most one reserved one. For example, going
    // forwards from p - 1, where p is reserved, one round ends on p + 1.
    for (int moved = 0; moved < n; ++moved) {
        if (backwards) {
            pos = pos == 0 ? kNibbleCount - 1 : pos - 1;
            if (IsSpecialPos(pos))
                --pos;
        } else {
            pos = pos == kNibbleCount - 1 ? 0 : pos + 1;
            if (IsSpecialPos(pos))
                ++pos;
        }
    }
    return pos;
}

bool CModeratorPasswordConverter::setRand(unsigned char* block)
{
    return block && CurrentCryptoProvider().randomBytes(block, kBlockSize);
}

void CModeratorPasswordConverter::setData(unsigned char* block, int pos, unsigned char value)
{
    int byteIndex = 0;
    bool high = false;
    getPos(pos, &byteIndex, &high);
    if (high)
        block[byteIndex] = static_cast<unsigned char>((block[byteIndex] & 0x0F) | ((value & 0x0F) << 4));
    else
        block[byteIndex] = static_cast<unsigned char>((block[byteIndex] & 0xF0) | (value & 0x0F));
}

void CModeratorPasswordConverter::wrapData(unsigned char* block, int pos, unsigned char value)
{
    int byteIndex = 0;
    bool high = false;
    getPos(pos, &byteIndex, &high);
    block[byteIndex] = static_cast<unsigned char>(block[byteIndex] | (high ? (value & 0x0F) << 4 : (value & 0x0F)));
}

// An even position is a high nibble: position 0 is the top four bits of byte 0, and position 5 is
// the low four bits of byte 2.
void CModeratorPasswordConverter::getPos(int pos, int* byteIndex, bool* high)
{
    *byteIndex = pos / 2;
    *high = (pos % 2) == 0;
}

int CModeratorPasswordConverter::carrierPosition(int index)
{
    if (index < 0 || index >= kCarrierCount)
        return -1;
    for (int pos = 0, seen = 0; pos < kNibbleCount; ++pos) {
        if (IsSpecialPos(pos))
            continue;
        if (seen++ == index)
            return pos;
    }
    return -1;
}

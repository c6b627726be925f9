/*
 * Cuts a range into pieces that each start on a multiple of align, have a length that is a
 * multiple of unit, and pass the min, max and limit checks. getAdjustedRangeList walks greedily
 * from the left with the longest allowed pieces and fits the last one to the end.
 * getAdjustedRangeListRecursive bites pieces off with biteFromLeft, then from the end backwards
 * tries to cover a remainder with one piece. Sums of positions and lengths are done in 64 bits.
 */
#include "Engine/common/CPObjects/CPRangeAdjuster.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>

namespace {

const char kRangeAdjusterClassName[] = "CPRangeAdjuster";
const char kLimitName[] = "limitRange";

// A range with exactly these values (the constructors would turn a negative
// length into (0, 1)).
CPRange RangeOf(int64_t pos, int64_t len, const char* name)
{
    // The name-only constructor keeps the defaults; setPosLen then stores both values as given,
    // narrowed to int.
    CPRange range{std::string(name)};
    range.setPosLen(static_cast<int>(pos), static_cast<int>(len));
    return range;
}

// Rounds toward negative infinity where C++ division truncates: FloorDiv(-7, 2) has q = -3 and
// remainder -1, so it gives -4, and CeilDiv(7, 2) = -FloorDiv(-7, 2) = 4.
int64_t FloorDiv(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

} // namespace

CPRangeAdjuster::CPRangeAdjuster() : CPObject(kRangeAdjusterClassName) { initialize(); }

CPRangeAdjuster::CPRangeAdjuster(const std::string& name) : CPObject(kRangeAdjusterClassName) { initialize(name); }

CPRangeAdjuster::CPRangeAdjuster(int align, int unit, int min, int max, int limitPos, int limitLen,
                                 const std::string& name)
    : CPObject(kRangeAdjusterClassName)
{
    initialize(align, unit, min, max, limitPos, limitLen, name);
}

CPRangeAdjuster::CPRangeAdjuster(const CPRangeAdjuster& other) : CPObject(kRangeAdjusterClassName) { initialize(other); }

void CPRangeAdjuster::initialize() { initialize(kRangeAdjusterClassName); }

void CPRangeAdjuster::initialize(const std::string& name)
{
    initialize(1, 1, 1, kDefaultMax, 0, kDefaultLimitLen, name);
}

void CPRangeAdjuster::initialize(int newAlign, int newUnit, int newMin, int newMax, int limitPos, int limitLen,
                                 const std::string& newName)
{
    setAlign(newAlign);
    setUnit(newUnit);
    setMin(newMin);
    setLimit(CPRange(limitPos, limitLen, kLimitName));
    setMax(newMax == 0 ? limitLen : newMax);
    setName(newName.empty() ? std::string(kRangeAdjusterClassName) : newName);
}

void CPRangeAdjuster::initialize(const CPRangeAdjuster& other)
{
    initialize(other.align, other.unit, other.min, other.max, other.limit.getPos(), other.limit.getLen(),
               other.name);
}

int CPRangeAdjuster::gcd(int a, int b)
{
    while (b != 0) {
        // a % -1 is 0; computing it for INT_MIN would overflow.
        const int remainder = b == -1 ? 0 : a % b;
        a = b;
        b = remainder;
    }
    return a;
}

bool CPRangeAdjuster::isValidCondition() const
{
    if (unit > max || min > max)
        return false;
    if (max < align)
        return false;
    // With align 5, unit 3, min 2, max 5: floor(5/3) = 1 unit fits and min needs ceil(2/3) = 1,
    // but min is below align and ceil(5/3) = 2 exceeds 1, so the settings are rejected.
    const double maxUnits = std::floor(static_cast<double>(max) / unit);
    if (maxUnits < std::ceil(static_cast<double>(min) / unit))
        return false;
    if (min < align && std::ceil(static_cast<double>(align) / unit) > maxUnits)
        return false;
    return true;
}

bool CPRangeAdjuster::checkAlign(CPRange range) const
{
    // The 64-bit remainder keeps INT_MIN % -1 defined; biteFromLeft and getAdjustedRangeList
    // require align and unit above 0 before calling the checks.
    return static_cast<int64_t>(range.getPos()) % static_cast<int64_t>(align) == 0;
}

bool CPRangeAdjuster::checkUnit(CPRange range) const
{
    return static_cast<int64_t>(range.getLen()) % static_cast<int64_t>(unit) == 0;
}

bool CPRangeAdjuster::checkAllAdjusted(CPRange range) const
{
    return checkAlign(range) && checkUnit(range) && checkMin(range) && checkMax(range) && checkLimit(range);
}

bool CPRangeAdjuster::biteFromLeft(CPRange range, CPRange& piece, CPRange& rest, bool consumeAll) const
{
    if (align <= 0 || unit <= 0)
        return false;
    const int64_t p = range.getPos();
    const int64_t e = range.getEndPos();
    const int64_t limitPos = limit.getPos();
    const int64_t limitEnd = limit.getEndPos();
    // Lengths below 0 are never pieces; this also bounds the length search.
    const int64_t shortest = std::max<int64_t>(min, 0);
    if (limitEnd - limitPos < shortest)
        return false;
    const int64_t longest = static_cast<int64_t>(max / unit) * unit;

    bool found = false;
    // The first start is the alignment point at or before the range's start
    // (rounded down, so that a negative start is covered too).
    for (int64_t s = FloorDiv(p, align) * align; !found && s >= limitPos && s >= p - max; s -= align) {
        // Lengths reaching past the limit fail its check: start below them.
        int64_t n = longest;
        if (s + n > limitEnd)
            n -= CeilDiv(s + n - limitEnd, unit) * unit;
        for (; n >= shortest; n -= unit) {
            const CPRange candidate = RangeOf(s, n, "candidate");
            if (!checkAllAdjusted(candidate))
                continue;
            piece = candidate;
            // When the piece reaches past the range's end, the rest has length 0 or less and
            // counts as empty.
            rest = RangeOf(s + n, e - (s + n), "rest");
            // With consumeAll only a piece reaching the end counts; otherwise the first passing
            // length ends the inner loop and the next earlier start is tried.
            if (consumeAll) {
                if (rest.isEmpty()) {
                    found = true;
                } else {
                    // Shorter candidates reach even less far; the outputs keep
                    // the last (shortest) one that passes, as a full search would.
                    const int64_t last = n - ((n - shortest) / unit) * unit;
                    piece = RangeOf(s, last, "candidate");
                    rest = RangeOf(s + last, e - (s + last), "rest");
                }
                break;
            }
            found = true;
            // Shortening goes on while a piece one unit shorter would still reach the end: with
            // align 4, unit 2, min 2, max 8 and range (5,3), s is 4 and, if each candidate passes,
            // n goes 8, 6, 4 and stops at (4,4) with rest (8,0).
            if (!(e <= s + n - unit))
                break;
        }
    }
    return found;
}

CPObjectList<CPRange> CPRangeAdjuster::getAdjustedRangeListRecursive(CPRange range) const
{
    CPObjectList<CPRange> result("adjustResult");
    // Bite pieces from the left until one reaches the end; each piece ends
    // after the start of what was left, so the loop advances every time.
    std::deque<CPRange> remainders;
    std::deque<CPRange> pieces;
    CPRange current = range;
    for (;;) {
        CPRange oneRange("oneRange");
        CPRange anotherRange("anotherRange");
        if (!biteFromLeft(current, oneRange, anotherRange, false))
            return result;
        // A piece ending at or before the current start would not advance, so the empty list is
        // returned.
        if (oneRange.getEndPos() <= current.getPos())
            return result;
        remainders.push_back(current);
        pieces.push_back(oneRange);
        if (oneRange.getEndPos() >= current.getEndPos())
            break;
        current = anotherRange;
    }
    // From the last piece back: where the rest was covered by one piece, try
    // one piece for the whole remainder instead of two.
    std::deque<CPRange> futureResult{pieces.back()};
    // remainders[k] is what was left when pieces[k] was bitten; a merge is tried only while the
    // tail is one piece, so after the first failure the remaining pieces are just prepended.
    for (size_t k = pieces.size() - 1; k-- > 0;) {
        if (futureResult.size() == 1) {
            const CPRange& whole = remainders[k];
            CPRange unionRange("unionRange");
            CPRange emptyRange("emptyRange");
            // consumeAll is asked only when the remainder fits within max; the single piece must
            // cover it with no rest, or pieces[k] stays in front.
            if (biteFromLeft(whole, unionRange, emptyRange, whole.getLen() <= max) && !unionRange.isEmpty() &&
                emptyRange.isEmpty()) {
                futureResult = {unionRange};
                continue;
            }
        }
        futureResult.push_front(pieces[k]);
    }
    result.items.assign(futureResult.begin(), futureResult.end());
    return result;
}

CPObjectList<CPRange> CPRangeAdjuster::getAdjustedRangeList(CPRange range) const
{
    CPObjectList<CPRange> result("adjustResult");
    if (align <= 0 || unit <= 0 || !isValidCondition())
        return result;
    const int64_t end = range.getEndPos();
    const int64_t longest = static_cast<int64_t>(max / unit) * unit;
    const int64_t limitEnd = limit.getEndPos();
    int64_t prevEnd = range.getPos();
    for (;;) {
        // Each start is the alignment point at or before the previous end, so consecutive pieces
        // leave no gap and overlap by less than align.
        const int64_t start = FloorDiv(prevEnd, align) * align;
        // With align 4, unit 2, min 2, max 8 and range (5,15): start 4 and 4 + 8 < 20 give (4,8);
        // then start 12 and 12 + 8 is not below 20, so the last piece is (12,8).
        if (start + longest < end) {
            result.items.push_back(RangeOf(start, longest, "nextRange"));
            prevEnd = start + longest;
            continue;
        }
        if (end - start > max) {
            result.items.clear();
            return result;
        }
        // A span of 3 with min 4 and unit 3 is shorter than min, so the length becomes ceil(4/3) ×
        // 3 = 6.
        int64_t len = end - start >= min ? CeilDiv(end - start, unit) * unit : CeilDiv(min, unit) * unit;
        int64_t lastStart = start;
        if (lastStart + len > limitEnd) {
            // Pieces longer than the limit cannot pass its check.
            const int64_t longestFitting = std::min<int64_t>(max, limit.getLen());
            bool replaced = false;
            // Tries lengths upward for a piece ending exactly at the limit's end that passes every
            // check and starts at or before prevEnd, so no gap opens; the shortest such length
            // wins.
            for (int64_t m = std::max<int64_t>(min, 1); m <= longestFitting && !replaced; ++m) {
                const CPRange candidate = RangeOf(limitEnd - m, m, "nextRange");
                if (checkAllAdjusted(candidate) && limitEnd - m <= prevEnd) {
                    lastStart = limitEnd - m;
                    len = m;
                    replaced = true;
                }
            }
            if (!replaced)
                return result;
        }
        result.items.push_back(RangeOf(lastStart, len, "nextRange"));
        return result;
    }
}

std::string CPRangeAdjuster::toString() const
{
    return Format("( align=%04d, unit=%04d, min=%04d, max=%04d, limitPos=%04d, limitLen=%04d )", align, unit, min,
                  max, limit.getPos(), limit.getLen());
}

/*
 * Builds ranges whose label falls back to the class name when empty, and combines two ranges:
 * opAND and opOR give their common part and their union as lists, and overlapCount sums the
 * lengths opAND returns.
 */
#include "Engine/common/CPObjects/CPRange.h"

namespace {
const char kRangeClassName[] = "CPRange";

std::string RangeLabelOr(const std::string& name) { return name.empty() ? std::string(kRangeClassName) : name; }
} // namespace

CPRange::CPRange() : CPObject(kRangeClassName) {}

CPRange::CPRange(const std::string& name) : CPObject(RangeLabelOr(name)) {}

CPRange::CPRange(int pos, int len, const std::string& name) : CPObject() { initialize(pos, len, name); }

CPRange::CPRange(const CPRange& range, const std::string& name) : CPObject() { initialize(range.pos, range.len, name); }

CPRange::CPRange(const CPRange& other) : CPObject() { initialize(other.pos, other.len, kRangeClassName); }

void CPRange::initialize(int newPos, int newLen, const std::string& newName)
{
    // A zero length is kept as an empty range; only a negative one is replaced.
    if (newLen < 0) {
        newPos = 0;
        newLen = 1;
    }
    pos = newPos;
    len = newLen;
    setName(RangeLabelOr(newName));
}

bool CPRange::operator==(const CPRange& other) const { return pos == other.pos && getEndPos() == other.getEndPos(); }

bool CPRange::equals(CPRange other) const { return pos == other.pos && len == other.len; }

CPObjectList<CPRange> CPRange::opAND(CPRange other) const
{
    // Swapping once makes this the earlier start, so only two cases remain below.
    if (pos > other.pos)
        return other.opAND(*this);
    CPObjectList<CPRange> result("ranges_AND");
    const CPRange& first = *this;
    const CPRange& second = other;
    // For (0,10) and (5,10) the second ends at 15, past 10, but starts before 10, giving (5,5);
    // for (0,10) and (12,3) the list stays empty.
    if (second.getEndPos() <= first.getEndPos())
        result.items.push_back(second);
    else if (second.pos < first.getEndPos())
        result.items.push_back(CPRange(second.pos, WrapSub(first.getEndPos(), second.pos)));
    return result;
}

CPObjectList<CPRange> CPRange::opOR(CPRange other) const
{
    CPObjectList<CPRange> result("ranges_OR");
    const bool thisFirst = pos <= other.pos;
    if (isExclusive(other)) {
        result.items.push_back(thisFirst ? *this : other);
        result.items.push_back(thisFirst ? other : *this);
    } else {
        const int start = thisFirst ? pos : other.pos;
        // Touching or overlapping ranges merge: (0,10) with (10,5) overlaps by 0 and gives (0,15);
        // (0,10) with (2,3) gives (0, 10 + 3 - 3).
        result.items.push_back(CPRange(start, WrapSub(WrapAdd(len, other.len), overlapCount(other))));
    }
    return result;
}

int CPRange::overlapCount(CPRange other) const
{
    int count = 0;
    for (const CPRange& part : opAND(other).items)
        count = WrapAdd(count, part.len);
    return count;
}

int CPRange::distance(CPRange other) const
{
    // Measured from the earlier start's end to the later start: (0,10) and (12,3) give 2 whichever
    // one is this.
    if (pos > other.pos)
        return WrapSub(pos, other.getEndPos());
    return WrapSub(other.pos, getEndPos());
}

std::string CPRange::toString() const { return Format("( pos=%04d, len=%04d, endpos=%04d )", pos, len, getEndPos()); }

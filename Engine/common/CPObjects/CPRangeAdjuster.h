#pragma once
// Cuts a range into pieces a projector's rectangle encoder accepts: each
// piece starts on a multiple of `align`, its length is a multiple of `unit`
// between `min` and `max`, and it lies inside `limit`. Pieces may overlap
// each other and reach past the range, never past the limit.
//
// The cutting searches need a positive alignment and unit; with a zero or
// negative one they find no piece (the setters already turn 0 into 1).
#include <string>

#include "Engine/common/CPObjects/CPObject.h"
#include "Engine/common/CPObjects/CPObjectList.h"
#include "Engine/common/CPObjects/CPRange.h"

class LUMORA_EXPORT CPRangeAdjuster : public CPObject {
public:
    static constexpr int kDefaultMax = 2560;
    static constexpr int kDefaultLimitLen = 1280;

    CPRangeAdjuster();
    explicit CPRangeAdjuster(const std::string& name);
    CPRangeAdjuster(int align, int unit, int min, int max, int limitPos, int limitLen,
                    const std::string& name = std::string());
    CPRangeAdjuster(const CPRangeAdjuster& other);
    CPRangeAdjuster& operator=(const CPRangeAdjuster& other) = default;

    void initialize();
    void initialize(const std::string& name);
    // setAlign, setUnit, setMin, the limit, then setMax with max (limitLen when 0).
    void initialize(int align, int unit, int min, int max, int limitPos, int limitLen,
                    const std::string& name = std::string());
    void initialize(const CPRangeAdjuster& other);

    int getAlign() const { return align; }
    int getUnit() const { return unit; }
    int getMin() const { return min; }
    int getMax() const { return max; }
    CPRange getLimit() const { return limit; }
    int getLimitPos() const { return limit.getPos(); }
    int getLimitLen() const { return limit.getLen(); }
    int getLimitEndPos() const { return limit.getEndPos(); }

    // 0 is stored as 1; other values as given.
    void setAlign(int value) { align = value == 0 ? 1 : value; }
    void setUnit(int value) { unit = value == 0 ? 1 : value; }
    void setMin(int value) { min = value == 0 ? 1 : value; }
    void setMax(int value) { max = value == 0 ? 1 : value; }
    void setLimit(const CPRange& range) { limit = range; }
    void setLimitPos(int pos) { limit.setPos(pos); }
    void setLimitLen(int len) { limit.setLen(len); }
    void setLimitPosLen(int pos, int len) { limit.setPosLen(pos, len); }

    static int gcd(int a, int b);
    // Whether the four numbers allow any cutting at all.
    bool isValidCondition() const;

    bool checkAlign(CPRange range) const;
    bool checkUnit(CPRange range) const;
    bool checkMin(CPRange range) const { return range.getLen() >= min; }
    bool checkMax(CPRange range) const { return range.getLen() <= max; }
    bool checkLimit(CPRange range) const
    {
        return range.getPos() >= limit.getPos() && range.getEndPos() <= limit.getEndPos();
    }
    // align, unit, min, max, limit in this order.
    bool checkAllAdjusted(CPRange range) const;

    // One piece at the left of `range`; `rest` is what lies to its right
    // (its length may be negative). With consumeAll only a piece that
    // reaches the range's end counts.
    bool biteFromLeft(CPRange range, CPRange& piece, CPRange& rest, bool consumeAll) const;
    // The cover used by the rectangle adjuster ("adjustResult"); empty when
    // the range cannot be cut.
    CPObjectList<CPRange> getAdjustedRangeListRecursive(CPRange range) const;
    // The older iterative cutting; same contract, a different rule.
    CPObjectList<CPRange> getAdjustedRangeList(CPRange range) const;

    // "( align=%04d, unit=%04d, min=%04d, max=%04d, limitPos=%04d, limitLen=%04d )".
    std::string toString() const override;

private:
    int align = 1;
    int unit = 1;
    int min = 1;
    int max = kDefaultMax;
    CPRange limit{0, kDefaultLimitLen, "limitRange"};
};

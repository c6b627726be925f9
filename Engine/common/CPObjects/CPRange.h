#pragma once
// An interval on one pixel axis: `pos` and `len`, end exclusive. A length
// below 1 is empty. Constructors turn a negative length into (0, 1); the
// setters store what they are given.
#include <string>

#include "Engine/common/CPObjects/CPObject.h"
#include "Engine/common/CPObjects/CPObjectList.h"

class LUMORA_EXPORT CPRange : public CPObject {
public:
    CPRange();
    explicit CPRange(const std::string& name);
    CPRange(int pos, int len, const std::string& name = std::string());
    CPRange(const CPRange& range, const std::string& name);
    // The copy takes position and length, not the label.
    CPRange(const CPRange& other);
    CPRange& operator=(const CPRange& other) = default;

    void initialize(int pos, int len, const std::string& name = std::string());

    int getPos() const { return pos; }
    int getLen() const { return len; }
    // pos + len in 32-bit arithmetic (wrapping, never undefined).
    int getEndPos() const { return WrapAdd(pos, len); }
    void setPos(int value) { pos = value; }
    void setLen(int value) { len = value; }
    void setPosLen(int newPos, int newLen)
    {
        pos = newPos;
        len = newLen;
    }

    bool isEmpty() const { return len < 1; }
    void setEmpty() { len = 0; }

    // Same position and same end.
    bool operator==(const CPRange& other) const;
    // Same position and same length.
    bool equals(CPRange other) const;

    CPObjectList<CPRange> opAND(CPRange other) const;
    CPObjectList<CPRange> opOR(CPRange other) const;
    // Length of the common part; 0 when the ranges are apart or only touch.
    int overlapCount(CPRange other) const;
    // Signed gap: negative when overlapping, 0 when touching.
    int distance(CPRange other) const;
    bool isOverlap(CPRange other) const { return distance(other) < 0; }
    bool isContact(CPRange other) const { return distance(other) == 0; }
    bool isExclusive(CPRange other) const { return distance(other) > 0; }
    bool contains(CPRange other) const { return overlapCount(other) == other.len; }

    // "( pos=%04d, len=%04d, endpos=%04d )".
    std::string toString() const override;

    static int WrapAdd(int a, int b)
    {
        return static_cast<int>(static_cast<unsigned>(a) + static_cast<unsigned>(b));
    }
    static int WrapSub(int a, int b)
    {
        return static_cast<int>(static_cast<unsigned>(a) - static_cast<unsigned>(b));
    }

private:
    int pos = 0;
    int len = 1;
};

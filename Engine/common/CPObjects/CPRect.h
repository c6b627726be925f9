#pragma once
// A rectangle as one range per axis: xRange (left, width) and yRange (top,
// height); right and bottom are exclusive. Constructors turn a negative
// width or height into (0, 0, 1, 1); the setters store what they are given.
#include <string>

#include "Engine/common/CPObjects/CPObject.h"
#include "Engine/common/CPObjects/CPObjectList.h"
#include "Engine/common/CPObjects/CPRange.h"

class LUMORA_EXPORT CPRect : public CPObject {
public:
    static constexpr int kModeOR = 1;
    static constexpr int kModeAND = 2;

    CPRect();
    explicit CPRect(const std::string& name);
    CPRect(int left, int top, int width, int height, const std::string& name = std::string());
    CPRect(const CPRange& x, const CPRange& y, const std::string& name = std::string());
    CPRect(const CPRect& other, const std::string& name);
    // The copy takes the geometry; its label is "CPRect".
    CPRect(const CPRect& other);
    CPRect& operator=(const CPRect& other) = default;

    int getLeft() const { return xRange.getPos(); }
    int getTop() const { return yRange.getPos(); }
    int getRight() const { return xRange.getEndPos(); }
    int getBottom() const { return yRange.getEndPos(); }
    int getWidth() const { return xRange.getLen(); }
    int getHeight() const { return yRange.getLen(); }
    CPRange getXRange() const { return xRange; }
    CPRange getYRange() const { return yRange; }

    void setLeft(int value) { xRange.setPos(value); }
    void setTop(int value) { yRange.setPos(value); }
    void setWidth(int value) { xRange.setLen(value); }
    void setHeight(int value) { yRange.setLen(value); }
    void setRight(int value) { xRange.setLen(CPRange::WrapSub(value, getLeft())); }
    void setBottom(int value) { yRange.setLen(CPRange::WrapSub(value, getTop())); }
    void setLeftTopWidthHeight(int left, int top, int width, int height);
    void setLeftTopRightBottom(int left, int top, int right, int bottom);
    void setXRange(const CPRange& range) { xRange = range; }
    void setYRange(const CPRange& range) { yRange = range; }
    void setRect(const CPRange& x, const CPRange& y);
    void setRect(const CPRect& other);

    // width × height in 32-bit arithmetic.
    int getArea() const;
    bool isEmpty() const { return getArea() < 1; }
    void setEmpty();
    int getOverlappedArea(const CPRect& other) const;
    // Rectangles that only share an edge do not overlap.
    bool isOverlap(const CPRect& other) const { return getOverlappedArea(other) > 0; }
    // Rectangles never count as touching, and have no distance.
    bool isContact(const CPRect&) const { return false; }
    int distance(const CPRect&) const { return 0; }
    bool isExclusive(const CPRect& other) const { return !isOverlap(other) && !isContact(other); }
    bool equals(const CPRect& other) const;
    bool contains(const CPRect& other) const;

    // Union and intersection as lists of disjoint cells ("rects_opResult").
    CPObjectList<CPRect> opOR(const CPRect& other) const { return opANY(other, kModeOR); }
    CPObjectList<CPRect> opAND(const CPRect& other) const { return opANY(other, kModeAND); }
    CPObjectList<CPRect> opANY(const CPRect& other, int mode) const;

    // "(%04d,%04d)-(%04d,%04d)[%04dx%04d]": left, top, right, bottom, width, height.
    std::string toString() const override;

private:
    CPRange xRange;
    CPRange yRange;
};

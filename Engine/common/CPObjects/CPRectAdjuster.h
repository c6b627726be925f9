#pragma once
// Cuts a rectangle into rectangles an encoding condition accepts, by one
// range adjuster per axis: the result is the grid of the two axes' covers in
// row-major order (top row first, each row left to right).
#include <string>

#include "Engine/common/CPObjects/CPObject.h"
#include "Engine/common/CPObjects/CPObjectList.h"
#include "Engine/common/CPObjects/CPRangeAdjuster.h"
#include "Engine/common/CPObjects/CPRect.h"

class LUMORA_EXPORT CPRectAdjuster : public CPObject {
public:
    static constexpr int kDefaultScreenWidth = 2560;
    static constexpr int kDefaultScreenHeight = 1920;

    CPRectAdjuster();
    explicit CPRectAdjuster(const std::string& name);
    // A 0 alignment, unit or minimum becomes 1; a 0 maximum the screen's length.
    CPRectAdjuster(int alignX, int alignY, int unitW, int unitH, int minW, int minH, int maxW, int maxH, int scrX,
                   int scrY, int scrW, int scrH, const std::string& name = std::string());
    // Copies the twelve settings; the label becomes "CPRectAdjuster".
    CPRectAdjuster(const CPRectAdjuster& other);
    CPRectAdjuster& operator=(const CPRectAdjuster& other) = default;

    int getAlignX() const { return xAdjuster.getAlign(); }
    int getAlignY() const { return yAdjuster.getAlign(); }
    int getUnitW() const { return xAdjuster.getUnit(); }
    int getUnitH() const { return yAdjuster.getUnit(); }
    int getMinW() const { return xAdjuster.getMin(); }
    int getMinH() const { return yAdjuster.getMin(); }
    int getMaxW() const { return xAdjuster.getMax(); }
    int getMaxH() const { return yAdjuster.getMax(); }
    int getScrX() const { return xAdjuster.getLimitPos(); }
    int getScrY() const { return yAdjuster.getLimitPos(); }
    int getScrW() const { return xAdjuster.getLimitLen(); }
    int getScrH() const { return yAdjuster.getLimitLen(); }

    void setAlignX(int value) { xAdjuster.setAlign(value); }
    void setAlignY(int value) { yAdjuster.setAlign(value); }
    void setUnitW(int value) { xAdjuster.setUnit(value); }
    void setUnitH(int value) { yAdjuster.setUnit(value); }
    void setMinW(int value) { xAdjuster.setMin(value); }
    void setMinH(int value) { yAdjuster.setMin(value); }
    void setMaxW(int value) { xAdjuster.setMax(value); }
    void setMaxH(int value) { yAdjuster.setMax(value); }
    void setScrX(int value) { xAdjuster.setLimitPos(value); }
    void setScrY(int value) { yAdjuster.setLimitPos(value); }
    void setScrW(int value) { xAdjuster.setLimitLen(value); }
    void setScrH(int value) { yAdjuster.setLimitLen(value); }

    CPRangeAdjuster getXAdjuster() const { return xAdjuster; }
    CPRangeAdjuster getYAdjuster() const { return yAdjuster; }
    void setXAdjuster(const CPRangeAdjuster& adjuster) { xAdjuster = adjuster; }
    void setYAdjuster(const CPRangeAdjuster& adjuster) { yAdjuster = adjuster; }

    // "result": empty when either axis has no cover.
    CPObjectList<CPRect> getAdjustedRectList(const CPRect& rect) const;
    // "results": the members' lists, in member order, concatenated.
    CPObjectList<CPRect> getAdjustedRectList(const CPObjectList<CPRect>& rects) const;

    // The x check, then (only when it passes) the y check.
    bool checkAlign(const CPRect& rect) const;
    bool checkUnit(const CPRect& rect) const;
    bool checkMin(const CPRect& rect) const;
    bool checkMax(const CPRect& rect) const;
    bool checkLimit(const CPRect& rect) const;
    bool checkAllAdjusted(const CPRect& rect) const;

    // "( X%s / Y%s )" with the two range adjusters' texts.
    std::string toString() const override;

private:
    CPRangeAdjuster xAdjuster;
    CPRangeAdjuster yAdjuster;
};

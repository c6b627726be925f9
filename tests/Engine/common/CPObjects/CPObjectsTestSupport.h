/*
 * Turns CPObjectList contents into plain position/length pairs and Box values that compare with ==
 * and print through operator<<, so gtest can show a mismatching list element by element.
 */
#pragma once
// Compact forms of range and rectangle lists for comparisons in tests.
#include <ostream>
#include <utility>
#include <vector>

#include "Engine/common/CPObjects/CPObjectList.h"
#include "Engine/common/CPObjects/CPRange.h"
#include "Engine/common/CPObjects/CPRect.h"

namespace capture_test {

using Span = std::pair<int, int>; // position, length

// The defaulted == compares all four fields.
struct Box {
    int left, top, width, height;
    bool operator==(const Box&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Box& box)
{
    return out << "(" << box.left << "," << box.top << "," << box.width << "," << box.height << ")";
}

inline std::vector<Span> Spans(const CPObjectList<CPRange>& list)
{
    std::vector<Span> spans;
    // Each pair holds getPos and getLen, not the end position.
    for (const CPRange& range : list.items)
        spans.emplace_back(range.getPos(), range.getLen());
    return spans;
}

inline std::vector<Box> Boxes(const CPObjectList<CPRect>& list)
{
    std::vector<Box> boxes;
    for (const CPRect& rect : list.items)
        boxes.push_back({rect.getLeft(), rect.getTop(), rect.getWidth(), rect.getHeight()});
    return boxes;
}

} // namespace capture_test

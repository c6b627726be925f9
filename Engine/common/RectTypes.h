#pragma once
// Rectangle and size records of the capture pipeline, in display pixels with
// the origin at the top left; right and bottom are exclusive.
#include <cstddef>
#include <cstdint>

struct tagRECT {
    int64_t left;
    int64_t top;
    int64_t right;
    int64_t bottom;
};
static_assert(sizeof(tagRECT) == 32 && offsetof(tagRECT, right) == 16, "tagRECT holds four 64-bit fields");

struct tagSIZE {
    int64_t cx;
    int64_t cy;
};
static_assert(sizeof(tagSIZE) == 16 && offsetof(tagSIZE, cy) == 8, "tagSIZE holds two 64-bit fields");

/*
 * Tests the bitmap buffer class through its public calls: rows padded to 64 bytes, creation from a
 * source or with zero fill, filling and release, borrowed versus adopted buffers, and whole and
 * rectangle copies with their error codes and clipping. Each test builds its own CDIB objects on
 * the stack, so no state passes between tests. The rectangle tests give every source pixel its own
 * byte value, so each destination byte shows which source pixel landed there.
 */
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <numeric>
#include <vector>

#include "Engine/common/CDIB.h"

namespace {

// Edges go in left, top, right, bottom order, with right and bottom exclusive: Rect(1, 2, 11, 6)
// is 10 columns by 4 rows.
tagRECT Rect(int64_t left, int64_t top, int64_t right, int64_t bottom) { return {left, top, right, bottom}; }

TEST(CDIB, RowsArePaddedToSixtyFourBytes)
{
    struct Case {
        int width, bpp, rowBytes;
    };
    // Row bytes are width × bpp / 8 rounded up to a multiple of 64. For example 100 × 4 = 400 →
    // 448, 17 × 4 = 68 → 128, 21 × 3 = 63 → 64 but 22 × 3 = 66 → 128, and width 0 gives 0.
    const Case cases[] = {{100, 32, 448}, {16, 32, 64}, {17, 32, 128}, {1, 16, 64}, {0, 32, 0}, {33, 16, 128},
                          {21, 24, 64}, {22, 24, 128}};
    for (const Case& c : cases) {
        CDIB dib;
        ASSERT_EQ(dib.CreateBuffer(c.width, 3, c.bpp, nullptr), 0) << c.width;
        EXPECT_EQ(dib.GetRowBytes(), c.rowBytes) << c.width << "x" << c.bpp;
        // Every case has height 3, so the size is three padded rows.
        EXPECT_EQ(dib.GetSize(), 3 * c.rowBytes);
    }
}

TEST(CDIB, CreateFillAndRelease)
{
    CDIB dib;
    EXPECT_EQ(dib.GetPtr(), nullptr);
    EXPECT_EQ(dib.GetSize(), 0);
    dib.FillBuffer(7); // no buffer: nothing

    // Two rows of 16 pixels at 32 bpp are exactly 64 bytes each, so the source has no padding and
    // can be compared byte for byte.
    std::vector<unsigned char> source(2 * 64);
    std::iota(source.begin(), source.end(), 0);
    ASSERT_EQ(dib.CreateBuffer(16, 2, 32, source.data()), 0);
    EXPECT_EQ(dib.GetWidth(), 16);
    EXPECT_EQ(dib.GetHeight(), 2);
    EXPECT_EQ(dib.GetBpp(), 32);
    EXPECT_EQ(std::memcmp(dib.GetPtr(), source.data(), source.size()), 0);

    ASSERT_EQ(dib.CreateBuffer(3, 2, 32, nullptr), 0); // zero-filled
    for (int i = 0; i < dib.GetSize(); ++i)
        ASSERT_EQ(dib.GetPtr()[i], 0);
    dib.FillBuffer(0xAB);
    for (int i = 0; i < dib.GetSize(); ++i)
        ASSERT_EQ(dib.GetPtr()[i], 0xAB);

    dib.Release();
    EXPECT_EQ(dib.GetPtr(), nullptr);
    // OR-ing the five getters checks in one assertion that all of them are zero.
    EXPECT_EQ(dib.GetWidth() | dib.GetHeight() | dib.GetBpp() | dib.GetRowBytes() | dib.GetSize(), 0);

    // Sizes that cannot be described are refused, not wrapped.
    EXPECT_EQ(dib.CreateBuffer(-1, 2, 32, nullptr), -1);
    // 2^20 × 2^20 pixels at 4 bytes is 2^42 bytes, beyond an int size. The refused calls leave the
    // pointer null.
    EXPECT_EQ(dib.CreateBuffer(1 << 20, 1 << 20, 32, nullptr), -1);
    EXPECT_EQ(dib.GetPtr(), nullptr);
}

TEST(CDIB, SetBufferOwnership)
{
    std::vector<unsigned char> mine(256, 1);
    {
        CDIB borrowed;
        // 256 bytes is four rows of 8 × 4 = 32 pixel bytes, each padded to 64. The last argument,
        // false, leaves ownership with the vector.
        ASSERT_EQ(borrowed.SetBuffer(8, 4, 32, mine.data(), 256, false), 0);
        EXPECT_EQ(borrowed.GetRowBytes(), 64);
        EXPECT_EQ(borrowed.GetSize(), 256);
        borrowed.Release(); // the caller's buffer stays alive
        EXPECT_FALSE(borrowed.IsOwner());
    }
    mine[0] = 2; // still ours
    {
        CDIB owner;
        void* adopted = std::malloc(256);
        // Passing true hands the malloc'd block to the dib, whose Release frees it.
        ASSERT_EQ(owner.SetBuffer(8, 4, 32, adopted, 256, true), 0);
        owner.Release(); // frees it (a leak or double free shows under the sanitizers)
        // IsOwner still reads true after Release, and the released object can be given a new
        // buffer.
        EXPECT_TRUE(owner.IsOwner());
        ASSERT_EQ(owner.CreateBuffer(1, 1, 32, nullptr), 0);
    }
}

TEST(CDIB, WholeCopyTakesTheSmallerSize)
{
    CDIB big, small;
    std::vector<unsigned char> pattern(4 * 64);
    std::iota(pattern.begin(), pattern.end(), 0);
    ASSERT_EQ(big.CreateBuffer(16, 4, 32, pattern.data()), 0);
    ASSERT_EQ(small.CreateBuffer(16, 2, 32, nullptr), 0);
    // Arguments are destination then source: the small bitmap's 128 bytes take the first two rows
    // of the big one's pattern.
    EXPECT_EQ(CDIB::CopyBuffer(&small, &big), 0);
    EXPECT_EQ(std::memcmp(small.GetPtr(), pattern.data(), 128), 0);
    // A null object on either side gives -1.
    EXPECT_EQ(CDIB::CopyBuffer(nullptr, &big), -1);
    EXPECT_EQ(CDIB::CopyBuffer(&small, nullptr), -1);
    CDIB empty;
    // A bitmap without a buffer as destination is not an error here: the call gives 0.
    EXPECT_EQ(CDIB::CopyBuffer(&empty, &big), 0);
}

TEST(CDIB, RectangleCopy)
{
    CDIB source, destination;
    ASSERT_EQ(source.CreateBuffer(20, 20, 32, nullptr), 0);
    ASSERT_EQ(destination.CreateBuffer(20, 20, 32, nullptr), 0);
    // Each pixel's four bytes hold y × 20 + x, cut to a byte by memset, so a destination byte
    // names its source pixel.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            std::memset(source.GetPtr() + y * source.GetRowBytes() + x * 4, y * 20 + x, 4);

    // 10 × 4 and 6 × 8: 6 × 4 pixels.
    const tagRECT to = Rect(1, 2, 11, 6), from = Rect(3, 5, 9, 13);
    // The result counts bytes copied: 6 × 4 pixels × 4 bytes = 96.
    EXPECT_EQ(CDIB::CopyBuffer(&destination, &source, &to, &from), 6 * 4 * 4);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool copied = x >= 1 && x < 7 && y >= 2 && y < 6;
            // Destination (x, y) maps to source (x − 1 + 3, y − 2 + 5). For example destination
            // (1, 2) expects source pixel (3, 5), value 5 × 20 + 3 = 103.
            const unsigned char expected = copied ? static_cast<unsigned char>((y - 2 + 5) * 20 + (x - 1 + 3)) : 0;
            ASSERT_EQ(destination.GetPtr()[y * destination.GetRowBytes() + x * 4], expected) << x << "," << y;
        }
    }
}

TEST(CDIB, RectangleCopyErrorsAndEdges)
{
    CDIB a, b, bufferless;
    ASSERT_EQ(a.CreateBuffer(8, 8, 32, nullptr), 0);
    ASSERT_EQ(b.CreateBuffer(8, 8, 32, nullptr), 0);
    const tagRECT whole = Rect(0, 0, 8, 8);
    // A null object or rectangle gives -1, while a bitmap without a buffer on either side gives
    // -2.
    EXPECT_EQ(CDIB::CopyBuffer(nullptr, &b, &whole, &whole), -1);
    EXPECT_EQ(CDIB::CopyBuffer(&a, &b, nullptr, &whole), -1);
    EXPECT_EQ(CDIB::CopyBuffer(&a, &bufferless, &whole, &whole), -2);
    EXPECT_EQ(CDIB::CopyBuffer(&bufferless, &b, &whole, &whole), -2);
    // Rectangles starting outside a bitmap are refused.
    const tagRECT before = Rect(-1, 0, 4, 4);
    EXPECT_EQ(CDIB::CopyBuffer(&a, &b, &before, &whole), -1);
    // Parts past the right or bottom edge are not copied (the sanitizers
    // catch any byte written outside the buffers).
    const tagRECT corner = Rect(6, 6, 16, 16), large = Rect(0, 0, 100, 100);
    // Clipped to the 8 × 8 bitmaps, a rectangle from (6, 6) leaves 2 × 2 pixels, 16 bytes, on
    // whichever side it is given.
    EXPECT_EQ(CDIB::CopyBuffer(&a, &b, &corner, &large), 2 * 2 * 4);
    EXPECT_EQ(CDIB::CopyBuffer(&a, &b, &large, &corner), 2 * 2 * 4);
    // A borrowed buffer shorter than its geometry is not overrun.
    std::vector<unsigned char> shortBuffer(64 * 3);
    CDIB shortDib;
    shortDib.SetBuffer(8, 8, 32, shortBuffer.data(), static_cast<int>(shortBuffer.size()), false);
    // The borrowed buffer holds 3 rows of 64 bytes, so only 3 rows of 8 pixels, 96 bytes, are
    // copied despite the 8 × 8 geometry.
    EXPECT_EQ(CDIB::CopyBuffer(&shortDib, &b, &whole, &whole), 3 * 8 * 4);
}

} // namespace

#include "Resampler.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace ipp80 {
namespace {

constexpr int kChannels = 4;
constexpr int kRowsPerTask = 4;

void ResizeNearest(const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                   const AxisFilter& rows)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, target.height, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y != range.end(); ++y) {
            const uint8_t* in = source.pixels + static_cast<size_t>(rows.index[y]) * source.step;
            uint8_t* out = target.pixels + static_cast<size_t>(y) * target.step;
            const int32_t* column = columns.index.data();
            // Whole pixels as 32-bit words (rows need not be aligned).
            for (int x = 0; x < target.width; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, in + static_cast<size_t>(column[x]) * kChannels, sizeof pixel);
                std::memcpy(out + static_cast<size_t>(x) * kChannels, &pixel, sizeof pixel);
            }
        }
    });
}

// Four channels of one pixel in a vector register (GCC vector extension:
// SSE2 on x86-64, NEON on ARM, plain code elsewhere).
typedef float Pixel4 __attribute__((vector_size(16)));
typedef int32_t Int4 __attribute__((vector_size(16)));

inline Pixel4 LoadPixel(const float* at)
{
    Pixel4 pixel;
    std::memcpy(&pixel, at, sizeof pixel);
    return pixel;
}

// Clamped to 0..255 and rounded half up, four channels at once.
inline void StorePixel(uint8_t* out, Pixel4 sum)
{
    const Pixel4 zero = {0, 0, 0, 0}, top = {255, 255, 255, 255}, half = {0.5f, 0.5f, 0.5f, 0.5f};
    sum = sum < zero ? zero : sum;
    sum = sum > top ? top : sum;
    const Int4 value = __builtin_convertvector(sum + half, Int4);
    for (int c = 0; c < kChannels; ++c)
        out[c] = static_cast<uint8_t>(value[c]);
}

// Vertical pass: the source rows of one destination row combined into a
// float row of the source's width, in one sweep. Taps is a compile-time
// count for the common kernels so the loop is unrolled and vectorised; the
// sums are formed in tap order, as the general loop does.
template <int Taps>
void CombineRows(const Picture& source, const int32_t* rowIndex, const float* rowWeight, int taps, float* work)
{
    const int sourceFloats = source.width * kChannels;
    if constexpr (Taps > 0) {
        const uint8_t* in[Taps];
        float w[Taps];
        for (int t = 0; t < Taps; ++t) {
            in[t] = source.pixels + static_cast<size_t>(rowIndex[t]) * source.step;
            w[t] = rowWeight[t];
        }
        for (int i = 0; i < sourceFloats; ++i) {
            float sum = w[0] * in[0][i];
            for (int t = 1; t < Taps; ++t)
                sum += w[t] * in[t][i];
            work[i] = sum;
        }
    } else {
        const uint8_t* in = source.pixels + static_cast<size_t>(rowIndex[0]) * source.step;
        for (int i = 0; i < sourceFloats; ++i)
            work[i] = rowWeight[0] * in[i];
        for (int t = 1; t < taps; ++t) {
            const float w = rowWeight[t];
            if (w == 0.0f)
                continue;
            in = source.pixels + static_cast<size_t>(rowIndex[t]) * source.step;
            for (int i = 0; i < sourceFloats; ++i)
                work[i] += w * in[i];
        }
    }
}

// Horizontal pass over the combined row, one destination pixel (four
// channels) per step.
template <int Taps>
void FilterRow(const AxisFilter& columns, const float* work, uint8_t* out, int width)
{
    const int taps = Taps > 0 ? Taps : columns.taps;
    const int32_t* index = columns.index.data();
    const float* weight = columns.weight.data();
    for (int x = 0; x < width; ++x, index += taps, weight += taps) {
        Pixel4 sum = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t)
            sum += weight[t] * LoadPixel(work + static_cast<size_t>(index[t]) * kChannels);
        StorePixel(out + x * kChannels, sum);
    }
}

// One destination row: the source rows are first combined vertically into a
// float row of the source's width, which is then filtered horizontally.
template <int RowTaps, int ColumnTaps>
void ResizeRow(const Picture& source, const TargetPicture& target, const AxisFilter& columns, const AxisFilter& rows,
               int y, float* work)
{
    CombineRows<RowTaps>(source, &rows.index[static_cast<size_t>(y) * rows.taps],
                         &rows.weight[static_cast<size_t>(y) * rows.taps], rows.taps, work);
    FilterRow<ColumnTaps>(columns, work, target.pixels + static_cast<size_t>(y) * target.step, target.width);
}

using RowFunction = void (*)(const Picture&, const TargetPicture&, const AxisFilter&, const AxisFilter&, int, float*);

// The row routine for these tap counts: fixed counts for the 2- and 4-tap
// kernels, the general loops otherwise (super-sampling).
RowFunction PickRowFunction(int rowTaps, int columnTaps)
{
    if (rowTaps == 2 && columnTaps == 2)
        return ResizeRow<2, 2>;
    if (rowTaps == 4 && columnTaps == 4)
        return ResizeRow<4, 4>;
    return ResizeRow<0, 0>;
}

void ResizeFiltered(const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                    const AxisFilter& rows)
{
    // One work row per thread of the arena, allocated before any output.
    const int slots = std::max(1, tbb::this_task_arena::max_concurrency());
    const size_t rowFloats = static_cast<size_t>(source.width) * kChannels;
    std::unique_ptr<float[]> work(new float[rowFloats * static_cast<size_t>(slots)]);
    const RowFunction resizeRow = PickRowFunction(rows.taps, columns.taps);

    tbb::parallel_for(tbb::blocked_range<int>(0, target.height, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        const int slot = std::clamp(tbb::this_task_arena::current_thread_index(), 0, slots - 1);
        float* row = work.get() + rowFloats * static_cast<size_t>(slot);
        for (int y = range.begin(); y != range.end(); ++y)
            resizeRow(source, target, columns, rows, y, row);
    });
}

} // namespace

void Resample(Method method, const Picture& source, const TargetPicture& target)
{
    const AxisFilter columns = BuildAxisFilter(method, source.width, target.width);
    const AxisFilter rows = BuildAxisFilter(method, source.height, target.height);
    if (method == Method::Nearest)
        ResizeNearest(source, target, columns, rows);
    else
        ResizeFiltered(source, target, columns, rows);
}

} // namespace ipp80

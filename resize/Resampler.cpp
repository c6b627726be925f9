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
                   const AxisFilter& rows, const Window& out)
{
    tbb::parallel_for(tbb::blocked_range<int>(out.top, out.bottom, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y != range.end(); ++y) {
            const uint8_t* in = source.pixels + static_cast<size_t>(rows.index[y]) * source.step;
            uint8_t* row = target.pixels + static_cast<size_t>(y) * target.step;
            const int32_t* column = columns.index.data();
            // Whole pixels as 32-bit words (rows need not be aligned).
            for (int x = out.left; x < out.right; ++x) {
                uint32_t pixel;
                std::memcpy(&pixel, in + static_cast<size_t>(column[x]) * kChannels, sizeof pixel);
                std::memcpy(row + static_cast<size_t>(x) * kChannels, &pixel, sizeof pixel);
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
// float row of the source's width, in one sweep over the source columns
// [first, last) (the others are not needed and not written). Taps is a
// compile-time count for the common kernels so the loop is unrolled and
// vectorised; the sums are formed in tap order, as the general loop does.
// Each float depends on its own column only, so a narrower sweep gives the
// same values as a whole one.
template <int Taps>
void CombineRows(const Picture& source, const int32_t* rowIndex, const float* rowWeight, int taps, int first, int last,
                 float* work)
{
    const int begin = first * kChannels, end = last * kChannels;
    if constexpr (Taps > 0) {
        const uint8_t* in[Taps];
        float w[Taps];
        for (int t = 0; t < Taps; ++t) {
            in[t] = source.pixels + static_cast<size_t>(rowIndex[t]) * source.step;
            w[t] = rowWeight[t];
        }
        for (int i = begin; i < end; ++i) {
            float sum = w[0] * in[0][i];
            for (int t = 1; t < Taps; ++t)
                sum += w[t] * in[t][i];
            work[i] = sum;
        }
    } else {
        const uint8_t* in = source.pixels + static_cast<size_t>(rowIndex[0]) * source.step;
        for (int i = begin; i < end; ++i)
            work[i] = rowWeight[0] * in[i];
        for (int t = 1; t < taps; ++t) {
            const float w = rowWeight[t];
            if (w == 0.0f)
                continue;
            in = source.pixels + static_cast<size_t>(rowIndex[t]) * source.step;
            for (int i = begin; i < end; ++i)
                work[i] += w * in[i];
        }
    }
}

// Horizontal pass over the combined row for the destination columns
// [left, right), one destination pixel (four channels) per step.
template <int Taps>
void FilterRow(const AxisFilter& columns, const float* work, uint8_t* out, int left, int right)
{
    const int taps = Taps > 0 ? Taps : columns.taps;
    const int32_t* index = columns.index.data() + static_cast<size_t>(left) * taps;
    const float* weight = columns.weight.data() + static_cast<size_t>(left) * taps;
    for (int x = left; x < right; ++x, index += taps, weight += taps) {
        Pixel4 sum = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t)
            sum += weight[t] * LoadPixel(work + static_cast<size_t>(index[t]) * kChannels);
        StorePixel(out + x * kChannels, sum);
    }
}

// The source columns [first, last) that the destination columns of `out`
// read.
struct SourceColumns {
    int first;
    int last;
};

// One destination row: the source rows are first combined vertically into a
// float row of the source's width, which is then filtered horizontally.
template <int RowTaps, int ColumnTaps>
void ResizeRow(const Picture& source, const TargetPicture& target, const AxisFilter& columns, const AxisFilter& rows,
               const Window& out, const SourceColumns& read, int y, float* work)
{
    CombineRows<RowTaps>(source, &rows.index[static_cast<size_t>(y) * rows.taps],
                         &rows.weight[static_cast<size_t>(y) * rows.taps], rows.taps, read.first, read.last, work);
    FilterRow<ColumnTaps>(columns, work, target.pixels + static_cast<size_t>(y) * target.step, out.left, out.right);
}

using RowFunction = void (*)(const Picture&, const TargetPicture&, const AxisFilter&, const AxisFilter&, const Window&,
                             const SourceColumns&, int, float*);

// The row routine for these tap counts: fixed counts for the 2- and 4-tap
// kernels and for super-sampling by less than two (3 taps, the screen sizes
// met most), the general loops otherwise. The general vertical loop skips
// zero weights, which add nothing: the fixed ones give the same values.
RowFunction PickRowFunction(int rowTaps, int columnTaps)
{
    if (rowTaps == 2 && columnTaps == 2)
        return ResizeRow<2, 2>;
    if (rowTaps == 3 && columnTaps == 3)
        return ResizeRow<3, 3>;
    if (rowTaps == 4 && columnTaps == 4)
        return ResizeRow<4, 4>;
    return ResizeRow<0, 0>;
}

SourceColumns ColumnsRead(const AxisFilter& columns, int left, int right)
{
    const auto begin = columns.index.begin() + static_cast<ptrdiff_t>(left) * columns.taps;
    const auto end = columns.index.begin() + static_cast<ptrdiff_t>(right) * columns.taps;
    const auto [lowest, highest] = std::minmax_element(begin, end);
    return {*lowest, *highest + 1};
}

void ResizeFiltered(const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                    const AxisFilter& rows, const Window& out)
{
    // One work row per thread of the arena, allocated before any output.
    const int slots = std::max(1, tbb::this_task_arena::max_concurrency());
    const size_t rowFloats = static_cast<size_t>(source.width) * kChannels;
    std::unique_ptr<float[]> work(new float[rowFloats * static_cast<size_t>(slots)]);
    const RowFunction resizeRow = PickRowFunction(rows.taps, columns.taps);
    const SourceColumns read = ColumnsRead(columns, out.left, out.right);

    tbb::parallel_for(tbb::blocked_range<int>(out.top, out.bottom, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        const int slot = std::clamp(tbb::this_task_arena::current_thread_index(), 0, slots - 1);
        float* row = work.get() + rowFloats * static_cast<size_t>(slot);
        for (int y = range.begin(); y != range.end(); ++y)
            resizeRow(source, target, columns, rows, out, read, y, row);
    });
}

// The destination indices [first, last) of one axis whose taps read an
// index in [begin, end); first == last when none does. Taps rise with the
// destination index, so the readers form one run.
struct Span {
    int first;
    int last;
};

Span Readers(const AxisFilter& filter, int destinationSize, int begin, int end)
{
    Span span{destinationSize, destinationSize};
    for (int d = 0; d < destinationSize; ++d) {
        const int32_t* taps = &filter.index[static_cast<size_t>(d) * filter.taps];
        const bool reads = std::any_of(taps, taps + filter.taps, [&](int32_t i) { return begin <= i && i < end; });
        if (reads) {
            if (span.first == destinationSize)
                span.first = d;
            span.last = d + 1;
        }
    }
    if (span.first == destinationSize)
        span.last = destinationSize;
    return span;
}

void ResampleWindow(Method method, const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                    const AxisFilter& rows, const Window& out)
{
    if (out.left >= out.right || out.top >= out.bottom)
        return;
    if (method == Method::Nearest)
        ResizeNearest(source, target, columns, rows, out);
    else
        ResizeFiltered(source, target, columns, rows, out);
}

} // namespace

void Resample(Method method, const Picture& source, const TargetPicture& target)
{
    const AxisFilter columns = BuildAxisFilter(method, source.width, target.width);
    const AxisFilter rows = BuildAxisFilter(method, source.height, target.height);
    ResampleWindow(method, source, target, columns, rows, Window{0, 0, target.width, target.height});
}

void ResampleChanged(Method method, const Picture& source, const TargetPicture& target, const Window& changed)
{
    const Window clipped{std::max(changed.left, 0), std::max(changed.top, 0), std::min(changed.right, source.width),
                         std::min(changed.bottom, source.height)};
    if (clipped.left >= clipped.right || clipped.top >= clipped.bottom)
        return;
    const AxisFilter columns = BuildAxisFilter(method, source.width, target.width);
    const AxisFilter rows = BuildAxisFilter(method, source.height, target.height);
    const Span x = Readers(columns, target.width, clipped.left, clipped.right);
    const Span y = Readers(rows, target.height, clipped.top, clipped.bottom);
    ResampleWindow(method, source, target, columns, rows, Window{x.first, y.first, x.last, y.last});
}

} // namespace ipp80

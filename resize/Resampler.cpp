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

inline uint8_t ToByte(float value)
{
    value = std::clamp(value, 0.0f, 255.0f);
    return static_cast<uint8_t>(value + 0.5f);
}

void ResizeNearest(const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                   const AxisFilter& rows)
{
    tbb::parallel_for(tbb::blocked_range<int>(0, target.height, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        for (int y = range.begin(); y != range.end(); ++y) {
            const uint8_t* in = source.pixels + static_cast<size_t>(rows.index[y]) * source.step;
            uint8_t* out = target.pixels + static_cast<size_t>(y) * target.step;
            for (int x = 0; x < target.width; ++x)
                std::memcpy(out + x * kChannels, in + static_cast<size_t>(columns.index[x]) * kChannels, kChannels);
        }
    });
}

// One destination row: the source rows are first combined vertically into a
// float row of the source's width, which is then filtered horizontally.
void ResizeRow(const Picture& source, const TargetPicture& target, const AxisFilter& columns, const AxisFilter& rows,
               int y, float* work)
{
    const int sourceFloats = source.width * kChannels;
    const int32_t* rowIndex = &rows.index[static_cast<size_t>(y) * rows.taps];
    const float* rowWeight = &rows.weight[static_cast<size_t>(y) * rows.taps];

    {
        const uint8_t* in = source.pixels + static_cast<size_t>(rowIndex[0]) * source.step;
        const float w = rowWeight[0];
        for (int i = 0; i < sourceFloats; ++i)
            work[i] = w * in[i];
    }
    for (int t = 1; t < rows.taps; ++t) {
        const float w = rowWeight[t];
        if (w == 0.0f)
            continue;
        const uint8_t* in = source.pixels + static_cast<size_t>(rowIndex[t]) * source.step;
        for (int i = 0; i < sourceFloats; ++i)
            work[i] += w * in[i];
    }

    uint8_t* out = target.pixels + static_cast<size_t>(y) * target.step;
    const int taps = columns.taps;
    for (int x = 0; x < target.width; ++x) {
        const int32_t* index = &columns.index[static_cast<size_t>(x) * taps];
        const float* weight = &columns.weight[static_cast<size_t>(x) * taps];
        float sum[kChannels] = {0, 0, 0, 0};
        for (int t = 0; t < taps; ++t) {
            const float* pixel = work + static_cast<size_t>(index[t]) * kChannels;
            for (int c = 0; c < kChannels; ++c)
                sum[c] += weight[t] * pixel[c];
        }
        for (int c = 0; c < kChannels; ++c)
            out[x * kChannels + c] = ToByte(sum[c]);
    }
}

void ResizeFiltered(const Picture& source, const TargetPicture& target, const AxisFilter& columns,
                    const AxisFilter& rows)
{
    // One work row per thread of the arena, allocated before any output.
    const int slots = std::max(1, tbb::this_task_arena::max_concurrency());
    const size_t rowFloats = static_cast<size_t>(source.width) * kChannels;
    std::unique_ptr<float[]> work(new float[rowFloats * static_cast<size_t>(slots)]);

    tbb::parallel_for(tbb::blocked_range<int>(0, target.height, kRowsPerTask), [&](const tbb::blocked_range<int>& range) {
        const int slot = std::clamp(tbb::this_task_arena::current_thread_index(), 0, slots - 1);
        float* row = work.get() + rowFloats * static_cast<size_t>(slot);
        for (int y = range.begin(); y != range.end(); ++y)
            ResizeRow(source, target, columns, rows, y, row);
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

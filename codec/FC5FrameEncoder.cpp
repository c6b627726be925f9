#include "FC5FrameEncoder.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace fc5 {
namespace {

// At most this many bands per frame, so the join state lives on the stack.
constexpr int kMaxBands = 256;

// Slides finished bands down to their final offsets, in band order. Whoever
// finishes the next band in line moves it (and any finished bands behind it)
// while other bands are still being coded. A band's final place ends at or
// before its worst-case place, which ends before the next band's worst-case
// place, so moving never touches a band still being written.
class BandJoiner {
public:
    BandJoiner(uint8_t* out, size_t bandStride, int bands) : m_out(out), m_stride(bandStride), m_bands(bands) {}

    void Finished(int band, size_t length)
    {
        std::unique_lock lock(m_mutex);
        m_length[band] = length;
        m_done[band] = true;
        if (m_moving)
            return; // the mover in place picks this band up
        m_moving = true;
        while (m_next < m_bands && m_done[m_next]) {
            const int next = m_next++;
            const size_t from = m_stride * static_cast<size_t>(next);
            const size_t to = m_cursor;
            m_cursor += m_length[next];
            lock.unlock();
            if (to != from)
                std::memmove(m_out + to, m_out + from, m_length[next]);
            lock.lock();
        }
        m_moving = false;
    }

    // Valid once every band has finished.
    size_t Total()
    {
        std::lock_guard lock(m_mutex);
        return m_cursor;
    }

private:
    std::mutex m_mutex;
    uint8_t* m_out;
    size_t m_stride;
    int m_bands;
    int m_next = 0;
    size_t m_cursor = 0;
    bool m_moving = false;
    size_t m_length[kMaxBands] = {};
    bool m_done[kMaxBands] = {};
};

} // namespace

size_t EncodeRowsSerial(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out)
{
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    size_t total = 0;
    int y = 0;
    if (coder == Coder::Lossy) {
        // Lossy records have a fixed length, so two rows can be coded at once.
        const size_t length = LossyRecordBytes(width);
        for (; y + 1 < height; y += 2, total += 2 * length)
            EncodeLossyRowPair(pixels + rowBytes * y, pixels + rowBytes * (y + 1), width, bytesPerPixel, out + total,
                               out + total + length);
    }
    for (; y < height; ++y)
        total += EncodeRow(coder, pixels + rowBytes * y, width, bytesPerPixel, out + total);
    return total;
}

size_t EncodeRowsBanded(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out,
                        const BandPlan& plan, const BandRunner& runner)
{
    const int rowsPerBand = std::max({1, plan.rowsPerBand, (height + kMaxBands - 1) / kMaxBands});
    const int bands = (height + rowsPerBand - 1) / rowsPerBand;
    const size_t rowBytes = static_cast<size_t>(width) * bytesPerPixel;
    const size_t bandStride = MaxRecordBytes(width) * static_cast<size_t>(rowsPerBand);

    BandJoiner joiner(out, bandStride, bands);
    const auto codeBand = [&](int band) {
        const int first = band * rowsPerBand;
        const int rows = std::min(rowsPerBand, height - first);
        const size_t length = EncodeRowsSerial(coder, pixels + rowBytes * static_cast<size_t>(first), width, rows,
                                               bytesPerPixel, out + bandStride * static_cast<size_t>(band));
        joiner.Finished(band, length);
    };
    if (runner) {
        runner(bands, codeBand);
    } else {
        tbb::parallel_for(tbb::blocked_range<int>(0, bands, 1), [&](const tbb::blocked_range<int>& range) {
            for (int band = range.begin(); band != range.end(); ++band)
                codeBand(band);
        });
    }
    return joiner.Total();
}

size_t EncodeRows(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out,
                  const BandPlan& plan)
{
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    if (pixelCount < plan.minPixels || height < 2 * std::max(1, plan.rowsPerBand) ||
        tbb::this_task_arena::max_concurrency() < 2)
        return EncodeRowsSerial(coder, pixels, width, height, bytesPerPixel, out);
    return EncodeRowsBanded(coder, pixels, width, height, bytesPerPixel, out, plan);
}

} // namespace fc5

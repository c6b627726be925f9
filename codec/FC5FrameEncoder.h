#pragma once
// Coding of a whole frame: rows back to back as records, either on the
// calling thread or in bands of rows on TBB. Both write the same bytes.
#include "FC5Encoder.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace fc5 {

// How a frame is split. Frames under minPixels, frames of fewer than two
// bands, and calls from an arena of one thread are coded serially: the task
// overhead would outweigh the gain.
struct BandPlan {
    int rowsPerBand = 32;
    size_t minPixels = 64 * 1024;
};

// Worst-case record length of one row of this width, in either coder.
inline size_t MaxRecordBytes(int width)
{
    return 2 * static_cast<size_t>(width) + 5;
}

// Codes height rows of width pixels (rows back to back, bytesPerPixel 3 or 4)
// into out, which must hold height x MaxRecordBytes(width) bytes; returns the
// byte count of the records.
size_t EncodeRowsSerial(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out);

// Runs body(band) once for every band in [0, bands), on any threads and in
// any order, and returns when all have run.
using BandRunner = std::function<void(int bands, const std::function<void(int band)>& body)>;

// The same bytes, coded in bands of rows in parallel. Each band writes at its
// worst-case offset in out; finished bands are then slid down into place in
// order while later bands are still being coded, so no memory beyond out is
// used. The bands run on TBB unless another runner is given.
size_t EncodeRowsBanded(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out,
                        const BandPlan& plan = {}, const BandRunner& runner = {});

// Serial or banded, as the plan and the calling arena say.
size_t EncodeRows(Coder coder, const uint8_t* pixels, int width, int height, int bytesPerPixel, uint8_t* out,
                  const BandPlan& plan = {});

} // namespace fc5

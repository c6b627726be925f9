#pragma once
// One axis of a separable resize: for every destination index, a fixed
// number of source indices (edge-clamped) and their normalised weights.
#include <cstdint>
#include <vector>

namespace ipp80 {

enum class Method { Nearest = 1, Linear = 2, Cubic = 4, Super = 8, Lanczos = 16 };

struct AxisFilter {
    int taps = 0;
    std::vector<int32_t> index; // destination x taps
    std::vector<float> weight;  // destination x taps
};

// Kernel values, exposed for the tables and their tests.
double CubicKernel(double x);   // B = 1, C = 2
double LanczosKernel(double x); // 2 lobes

// Builds the filter of one axis; throws std::bad_alloc when memory runs
// out. Super-sampling needs destination <= source.
AxisFilter BuildAxisFilter(Method method, int sourceSize, int destinationSize);

} // namespace ipp80

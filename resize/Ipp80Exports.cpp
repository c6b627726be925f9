// C entry points of the ipp80 library.
#include "ipp80.h"

#include "Resampler.h"

#include <algorithm>
#include <new>
#include <optional>

namespace {

// Any value outside the five constants gives no method, which CheckArguments reports before every
// other check.
std::optional<ipp80::Method> MethodOf(int method)
{
    switch (method) {
    case IRESIZE_NEAREST: return ipp80::Method::Nearest;
    case IRESIZE_LINEAR: return ipp80::Method::Linear;
    case IRESIZE_CUBIC: return ipp80::Method::Cubic;
    case IRESIZE_SUPER: return ipp80::Method::Super;
    case IRESIZE_LANCZOS: return ipp80::Method::Lanczos;
    default: return std::nullopt;
    }
}

bool StepHoldsRow(int step, int width)
{
    // Four bytes per pixel, multiplied in 64 bits so a large width cannot overflow int; a negative
    // step always fails. Width 1000 needs a step of at least 4000.
    return static_cast<long long>(step) >= static_cast<long long>(width) * 4;
}

// Checks shared by both entry points: IRESIZE_OK when the arguments can be
// scaled, else the error.
int CheckArguments(const unsigned char* src, int srcWidth, int srcHeight, int srcStep, unsigned char* dst,
                   int dstStep, int dstWidth, int dstHeight, std::optional<ipp80::Method> method)
{
    // Because of this order, an unknown method is reported even when pointers are null or sizes
    // are invalid.
    if (!method)
        return IRESIZE_ERR_METHOD;
    if (!src || !dst)
        return IRESIZE_ERR_NULL;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        return IRESIZE_ERR_SIZE;
    if (!StepHoldsRow(srcStep, srcWidth) || !StepHoldsRow(dstStep, dstWidth))
        return IRESIZE_ERR_STEP;
    // Super-sampling only shrinks, since BuildAxisFilter's overlap tables need destination no
    // larger than source on both axes.
    if (*method == ipp80::Method::Super && (dstWidth > srcWidth || dstHeight > srcHeight))
        return IRESIZE_ERR_SUPER_ENLARGE;
    return IRESIZE_OK;
}

} // namespace

// The four unnamed int arguments are accepted and ignored.
extern "C" IPP80_API int iResize_ipp80(const unsigned char* src, int srcWidth, int srcHeight, int srcStep, int, int, int,
                                       int, unsigned char* dst, int dstStep, int dstWidth, int dstHeight, int method)
{
    const std::optional<ipp80::Method> chosen = MethodOf(method);
    const int checked = CheckArguments(src, srcWidth, srcHeight, srcStep, dst, dstStep, dstWidth, dstHeight, chosen);
    if (checked != IRESIZE_OK)
        return checked;
    // Only std::bad_alloc is turned into an error code; any other exception passes through.
    try {
        ipp80::Resample(*chosen, {src, srcWidth, srcHeight, srcStep}, {dst, dstWidth, dstHeight, dstStep});
    } catch (const std::bad_alloc&) {
        return IRESIZE_ERR_NO_MEMORY;
    }
    return IRESIZE_OK;
}

extern "C" IPP80_API int iResizeChanged_ipp80(const unsigned char* src, int srcWidth, int srcHeight, int srcStep,
                                              int changedX, int changedY, int changedWidth, int changedHeight,
                                              unsigned char* dst, int dstStep, int dstWidth, int dstHeight, int method)
{
    const std::optional<ipp80::Method> chosen = MethodOf(method);
    const int checked = CheckArguments(src, srcWidth, srcHeight, srcStep, dst, dstStep, dstWidth, dstHeight, chosen);
    if (checked != IRESIZE_OK)
        return checked;
    // A zero width or height passes here and yields an empty window, which ResampleChanged returns
    // from without writing.
    if (changedWidth < 0 || changedHeight < 0)
        return IRESIZE_ERR_SIZE;
    // In 64 bits: a rectangle far outside the source must not wrap into it.
    auto edge = [](int start, int length, int size) {
        return static_cast<int>(std::clamp<long long>(static_cast<long long>(start) + length, 0, size));
    };
    // Window takes left, top, right and bottom, so the changed rectangle goes from origin and size
    // to edges clamped into the source.
    const ipp80::Window changed{std::clamp(changedX, 0, srcWidth), std::clamp(changedY, 0, srcHeight),
                                edge(changedX, changedWidth, srcWidth), edge(changedY, changedHeight, srcHeight)};
    try {
        // Only the destination rows and columns whose taps read the changed source area are
        // recomputed; the rest of dst is left as it was.
        ipp80::ResampleChanged(*chosen, {src, srcWidth, srcHeight, srcStep}, {dst, dstWidth, dstHeight, dstStep},
                               changed);
    } catch (const std::bad_alloc&) {
        return IRESIZE_ERR_NO_MEMORY;
    }
    return IRESIZE_OK;
}

// C entry point of the ipp80 library.
#include "ipp80.h"

#include "Resampler.h"

#include <new>
#include <optional>

namespace {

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
    return static_cast<long long>(step) >= static_cast<long long>(width) * 4;
}

} // namespace

extern "C" IPP80_API int iResize_ipp80(const unsigned char* src, int srcWidth, int srcHeight, int srcStep, int, int, int,
                                       int, unsigned char* dst, int dstStep, int dstWidth, int dstHeight, int method)
{
    const std::optional<ipp80::Method> chosen = MethodOf(method);
    if (!chosen)
        return IRESIZE_ERR_METHOD;
    if (!src || !dst)
        return IRESIZE_ERR_NULL;
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1)
        return IRESIZE_ERR_SIZE;
    if (!StepHoldsRow(srcStep, srcWidth) || !StepHoldsRow(dstStep, dstWidth))
        return IRESIZE_ERR_STEP;
    if (*chosen == ipp80::Method::Super && (dstWidth > srcWidth || dstHeight > srcHeight))
        return IRESIZE_ERR_SUPER_ENLARGE;

    try {
        ipp80::Resample(*chosen, {src, srcWidth, srcHeight, srcStep}, {dst, dstWidth, dstHeight, dstStep});
    } catch (const std::bad_alloc&) {
        return IRESIZE_ERR_NO_MEMORY;
    }
    return IRESIZE_OK;
}

// One SVG page's bytes through the page parser.
#include "../tests/app/qdf_conv/Qdf2Pipeline.h"

#include "common/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qdf_conv::Log::setSink(nullptr), true);
    (void)quiet;
    qdf_conv::test::parseSvg({reinterpret_cast<const char*>(data), size});
    return 0;
}

// A drawing-data file (ZIP bytes) through the whole reading road.
#include "../tests/app/qdf_conv/Qdf2Pipeline.h"

#include "common/Log.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = (qdf_conv::Log::setSink(nullptr), true);
    (void)quiet;
    qdf_conv::test::readQdf2(qdf_conv::Bytes(data, data + size));
    return 0;
}

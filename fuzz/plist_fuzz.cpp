// The bundle's property list parser must refuse malformed files cleanly.
#include <cstdint>
#include <string>

#include "Platform/Bundle/Bundle.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lumora::platform::ParsePlist(std::string(reinterpret_cast<const char*>(data), size));
    return 0;
}

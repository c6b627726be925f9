// The projector's log reply: parsed into the device values and serialised
// into the status and configuration logs, which must stay JSON documents.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "Engine/common/CProjectorLogManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    CProjectorLogManager logs(1704164645, "11111111-2222-4333-8444-555555555555", "en_US");
    logs.SetProjectorLogCommandReply(data, static_cast<int>(size));
    bool ascii = true;
    for (size_t i = 0; i < size; ++i)
        ascii = ascii && data[i] < 0x80;
    for (bool status : {true, false}) {
        const unsigned char* log = status ? logs.GetProjectorStatusLog() : logs.GetProjectorConfigLog();
        const int length = status ? logs.GetSizeOfProjectorStatusLog() : logs.GetSizeOfProjectorConfigLog();
        if (length < 2 || log[0] != '{' || log[length - 1] != '}')
            std::abort();
        // Bytes above 0x7F pass through unchanged and need not be UTF-8;
        // every other reply must give valid JSON.
        if (ascii && !nlohmann::json::accept(std::string(reinterpret_cast<const char*>(log), length)))
            std::abort();
    }
    return 0;
}

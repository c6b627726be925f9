// The projector-information reply handler over arbitrary chunks: the first
// byte of the input picks the chunk size, the rest is the received stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/qor_app/Model/Gateway/ProjectorInfoExchange.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    size_t chunk = 1 + data[0] % 64;
    lumora::app::ProjectorInfoReplyHandler handler;
    for (size_t offset = 1; offset < size; offset += chunk) {
        size_t length = std::min(chunk, size - offset);
        if (handler.onData(data + offset, length) == lumora::app::ProjectorInfoReplyHandler::Verdict::invalid)
            break;
    }
    const std::string& model = handler.modelText();
    if (model != "Unknown." && model.size() > 16)
        std::abort();  // at most four characters of at most four bytes
    return 0;
}

// Fuzz entry point of the checked FC5 decoder: input is a whole stream
// (16-byte header, then row records).
#include "Zvq.h"

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < ZVQV_HEADER_SIZE)
        return 0;
    int width = 0, height = 0;
    if (ZvqvGetImageInfo(data, nullptr, &width, &height) != ZVQV_INFO_OK)
        return 0;
    // Keep the output small so every input runs fast.
    if (width < 1 || height < 1 || static_cast<size_t>(width) * height > (1u << 16))
        return 0;
    const size_t capacity = static_cast<size_t>(width) * height * 3;
    std::unique_ptr<uint8_t[]> out(new uint8_t[capacity]);
    const uint8_t* records = data + ZVQV_HEADER_SIZE;
    const size_t recordsSize = size - ZVQV_HEADER_SIZE;
    ZvqvDecChecked(width, height, records, recordsSize, out.get(), capacity);
    // The same input against an output one row short.
    ZvqvDecChecked(width, height, records, recordsSize, out.get(), capacity - static_cast<size_t>(width) * 3);
    return 0;
}

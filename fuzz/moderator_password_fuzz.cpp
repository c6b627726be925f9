// Moderator password and PIN blocks from the projector: any 16 bytes (short
// inputs are zero filled) through the reader, which must stay inside the
// block and hand back at most 15 digits of 0 to 9.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Engine/common/CModeratorPasswordConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly 16 bytes, so a read past the block is caught.
    unsigned char* block = new unsigned char[CModeratorPasswordConverter::kBlockSize];
    std::memset(block, 0, CModeratorPasswordConverter::kBlockSize);
    std::memcpy(block, data, size < 16 ? size : 16);

    CModeratorPasswordConverter converter;
    bool authenticated = false;
    unsigned char digits[CModeratorPasswordConverter::kMaxDigits];
    unsigned int length = 0;
    if (converter.GetModeratorPassword(block, &authenticated, digits, &length) && !authenticated) {
        if (length == 0 || length > CModeratorPasswordConverter::kMaxDigits)
            std::abort();
        for (unsigned int i = 0; i < length; ++i)
            if (digits[i] > 9)
                std::abort();
    }
    delete[] block;
    return 0;
}

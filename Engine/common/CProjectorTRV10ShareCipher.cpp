/*
 * Sizes, builds and opens share-information messages for a projector's block cipher.
 * GetNecessaryEncryptMaxBuffSize says how much payload a buffer can hold. EncryptData writes
 * header, payload and zero padding into the caller's buffer and encrypts it in place. DecryptData
 * decrypts in place and lets the encoder find the payload from the header. Header size, block size
 * and header bytes come from the encoder on every call.
 */
#include "Engine/common/CProjectorTRV10ShareCipher.h"
#include "Engine/common/LogSite.h"

#include <climits>
#include <cstdint>
#include <cstring>

#include "Engine/common/CEncoder.h"
#include "Engine/common/CLogManager.h"

unsigned int CProjectorTRV10ShareCipher::GetNecessaryEncryptMaxBuffSize(int type, CEncoder* encoder,
                                                                        unsigned int size)
{
    if (type == 0 || !encoder)
        return size;
    const int header = encoder->headerSize();
    const int block = encoder->blockSize();
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"%ls. %ld. encHeaderSize:%d, blockSize:%d, nCheckSize:%d",
                                  LOG_AT(L"CProjectorTRV10::GetNecessaryEncryptMaxBuffSize"),
                                  header, block, static_cast<int>(size));
    if (header < 0 || block <= 0)
        return 0;
    const uint64_t headerSize = static_cast<uint64_t>(header);
    // Header 16, block 16, size 100: the overhead is 16 + 116 % 16 = 20, which leaves 80. Then 16
    // + 80 = 96, a whole number of blocks, and it fits in 100.
    const uint64_t overhead = headerSize + (headerSize + size) % static_cast<uint64_t>(block);
    // Below the header (and its remainder) nothing fits.
    return overhead >= size ? 0u : static_cast<unsigned int>(size - overhead);
}

int CProjectorTRV10ShareCipher::EncryptData(CEncoder* encoder, unsigned char* data, unsigned int length,
                                            unsigned char** out, unsigned int capacity, unsigned int* outLength)
{
    if (!encoder)
        return 1;
    const int header = encoder->headerSize();
    const int block = encoder->blockSize();
    if (header < 0 || block <= 0 || !out || !*out || (length && !data))
        return -1;
    // Widened to 64 bits so that header plus length cannot wrap before the capacity check. Header
    // 16, length 20, block 16: headed is 36, the remainder 4, so the total is 48.
    const uint64_t headed = static_cast<uint64_t>(header) + length;
    const uint64_t remainder = headed % static_cast<uint64_t>(block);
    const uint64_t total = headed + (remainder ? static_cast<uint64_t>(block) - remainder : 0);
    if (total > capacity || total > static_cast<uint64_t>(INT_MAX))
        return -1;
    if (outLength)
        *outLength = static_cast<unsigned int>(total);
    unsigned char* buffer = *out;
    // Zeroing the whole capacity first makes the padding zeros. A header the encoder does not
    // supply also stays zero.
    std::memset(buffer, 0, capacity);
    if (header > 0) {
        const unsigned char* headerBytes = encoder->headerData(length);
        if (headerBytes)
            std::memcpy(buffer, headerBytes, static_cast<size_t>(header));
    }
    if (length)
        std::memcpy(buffer + header, data, length);
    // The encoder must report exactly the padded total. Any other count gives -2, although
    // *outLength has already been set.
    if (encoder->encrypt(buffer, static_cast<int>(total)) != static_cast<int>(total))
        return -2;
    return 0;
}

int CProjectorTRV10ShareCipher::DecryptData(CEncoder* encoder, unsigned char* data, unsigned int length,
                                            unsigned char** out, int* outLength)
{
    if (!encoder)
        return 1;
    const int block = encoder->blockSize();
    // Ciphertext must be whole blocks and fit the int length the encoder takes.
    if (block <= 0 || length % static_cast<unsigned int>(block) != 0 || length > static_cast<unsigned int>(INT_MAX) ||
        !data)
        return -1;
    const int size = static_cast<int>(length);
    if (encoder->decrypt(data, size) != size)
        return -1;
    // A negative answer here still leaves data decrypted in place.
    if (encoder->getDataInfo(data, size, out, outLength) < 0)
        return -1;
    return 0;
}

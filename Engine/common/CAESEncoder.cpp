/*
 * Holds a 16-byte AES key and frames buffers with a 16-byte header whose first four bytes give the
 * payload length in big-endian order. It also supplies the base encoder's default decrypt, which
 * returns 0, and its updateServerRandom, which does nothing. headerData and getDataInfo write into
 * the same m_header, so each call overwrites what the last one left there.
 */
#include "Engine/common/CAESEncoder.h"

#include <cstring>

#include "Base/ByteWriter.h"
#include "Engine/common/Encrypt.h"

CEncoder::~CEncoder() = default;

int CEncoder::decrypt(unsigned char*, int) { return 0; }

void CEncoder::updateServerRandom(unsigned long long*, int) {}

CAESEncoder::CAESEncoder() : CAESEncoder(nullptr) {}

CAESEncoder::CAESEncoder(const unsigned char* key)
{
    // The caller must pass 16 readable bytes; without a key the zero key is stored.
    if (key)
        std::memcpy(m_key, key, kKeySize);
    else
        std::memset(m_key, 0, kKeySize);
    std::memset(m_header, 0, kHeaderSize);
}

CAESEncoder::~CAESEncoder()
{
    // Volatile writes, so the key does not outlive the encoder in memory.
    volatile unsigned char* key = m_key;
    for (int i = 0; i < kKeySize; ++i)
        key[i] = 0;
}

int CAESEncoder::blockSize() { return kBlockSize; }

int CAESEncoder::headerSize() { return kHeaderSize; }

unsigned char* CAESEncoder::headerData(unsigned long length)
{
    // The returned pointer stays owned by the encoder and is valid only until the next headerData
    // or getDataInfo call.
    WriteLengthHeader(m_header, length);
    return m_header;
}

void CAESEncoder::WriteLengthHeader(unsigned char header[kHeaderSize], unsigned long length)
{
    std::memset(header, 0, kHeaderSize);
    // The length is cut to 32 bits, so 300 gives 00 00 01 2C followed by twelve zero bytes left by
    // the memset.
    ByteWriter(header, kHeaderSize).u32be(static_cast<uint32_t>(length));
}

int CAESEncoder::ReadLengthHeader(unsigned char* data, int length, unsigned char header[kHeaderSize],
                                  unsigned char** payload, int* payloadLength)
{
    // On -1 here, neither the header nor the outputs are touched.
    if (!data || length < kHeaderSize)
        return -1;
    std::memcpy(header, data, kHeaderSize);
    const unsigned long long declared = (static_cast<unsigned long long>(header[0]) << 24) |
                                        (static_cast<unsigned long long>(header[1]) << 16) |
                                        (static_cast<unsigned long long>(header[2]) << 8) | header[3];
    // Since length is at least 16, the subtraction cannot go negative; with 40 bytes a declared 24
    // passes and 25 fails.
    if (declared > static_cast<unsigned long long>(length - kHeaderSize))
        return -1;
    // The declared length is reported, not length - 16, so bytes after the payload are left out.
    if (payloadLength)
        *payloadLength = static_cast<int>(declared);
    if (payload)
        *payload = data + kHeaderSize;
    return 0;
}

// Returns the shared static key table, not m_key.
unsigned char* CAESEncoder::getEncryptKey() { return Encrypt::sEnckeys; }

unsigned char* CAESEncoder::getEncryptKeyPN() { return Encrypt::sPNEnckeys; }

int CAESEncoder::getDataInfo(unsigned char* data, int length, unsigned char** payload, int* payloadLength)
{
    return ReadLengthHeader(data, length, m_header, payload, payloadLength);
}

char* CAESEncoder::getPublicKey() { return nullptr; }

unsigned char* CAESEncoder::getSignature() { return nullptr; }

unsigned long long CAESEncoder::getRS() { return 0; }

void CAESEncoder::updateClientRandom(unsigned char*, unsigned int) {}

unsigned long long CAESEncoder::getTK() { return 0; }

unsigned long long CAESEncoder::getRC() { return 0; }

unsigned char* CAESEncoder::getDEK() { return nullptr; }

unsigned int CAESEncoder::getDEKLength() { return 0; }

void CAESEncoder::setRS(unsigned long long) {}

void CAESEncoder::setTK(unsigned long long) {}

void CAESEncoder::setRC(unsigned long long) {}

void CAESEncoder::setDEK(unsigned char*, int) {}

bool CAESEncoder::decryptDEK(unsigned char*, int) { return false; }

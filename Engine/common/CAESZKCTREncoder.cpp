#include "Engine/common/CAESZKCTREncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Counter blocks encrypted per call of the inner cipher.
constexpr int kBatchBlocks = 256;

void PutBigEndian64(unsigned char* out, unsigned long long value)
{
    const uint64_t bigEndian = __builtin_bswap64(static_cast<uint64_t>(value));
    std::memcpy(out, &bigEndian, sizeof bigEndian);
}

unsigned long long GetLittleEndian64(const unsigned char* in)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Zeroes secret bytes in a way the compiler keeps (word stores, not a
// volatile byte loop: encrypt wipes its keystream on every call).
void Wipe(void* data, size_t size) { explicit_bzero(data, size); }

} // namespace

CAESZKCTREncoder::CAESZKCTREncoder(unsigned long long startValue) : m_startValue(startValue) {}

CAESZKCTREncoder::~CAESZKCTREncoder()
{
    delete m_cipher;
    delete[] m_privateKeyText;
    Wipe(m_dek, sizeof m_dek);
    Wipe(m_keystreamBlock, sizeof m_keystreamBlock);
    Wipe(m_inputBlock, sizeof m_inputBlock);
    Wipe(m_outputBlock, sizeof m_outputBlock);
}

int CAESZKCTREncoder::blockSize() { return kBlockSize; }

int CAESZKCTREncoder::headerSize() { return 0; }

unsigned char* CAESZKCTREncoder::headerData(unsigned long) { return nullptr; }

void CAESZKCTREncoder::counterBlock(unsigned char out[kBlockSize])
{
    PutBigEndian64(out, m_startValue ^ m_rcWord);
    PutBigEndian64(out + 8, m_blockCount ^ m_rsWord);
    ++m_blockCount;
}

int CAESZKCTREncoder::encrypt(unsigned char* out, unsigned char* in, int length)
{
    if (!out || !in || length <= 0 || !m_cipher)
        return 0;
    // The counter blocks are encrypted in place into the keystream.
    unsigned char keystream[kBatchBlocks * kBlockSize];
    int done = 0;
    int keystreamUsed = 0;
    // Whole blocks, several counter blocks per call of the inner cipher;
    // the bytes are those of one call per block.
    while (length - done >= kBlockSize) {
        const int blocks = std::min(kBatchBlocks, (length - done) / kBlockSize);
        const unsigned long long countBefore = m_blockCount;
        // counterBlock() for each block, with the constant half made once.
        const uint64_t high = __builtin_bswap64(m_startValue ^ m_rcWord);
        for (int b = 0; b < blocks; ++b) {
            const uint64_t low = __builtin_bswap64((countBefore + b) ^ m_rsWord);
            std::memcpy(keystream + b * kBlockSize, &high, 8);
            std::memcpy(keystream + b * kBlockSize + 8, &low, 8);
        }
        m_blockCount = countBefore + blocks;
        const int bytes = blocks * kBlockSize;
        keystreamUsed = std::max(keystreamUsed, bytes);
        if (m_cipher->encrypt(keystream, bytes) != bytes) {
            // As if the first block of the batch had failed alone.
            m_blockCount = countBefore + 1;
            Wipe(keystream, static_cast<size_t>(keystreamUsed));
            return done;
        }
        const unsigned char* source = in + done;
        unsigned char* target = out + done;
        for (int i = 0; i < bytes; ++i)
            target[i] = static_cast<unsigned char>(source[i] ^ keystream[i]);
        done += bytes;
    }
    Wipe(keystream, static_cast<size_t>(keystreamUsed));
    if (done == length)
        return done;

    // A tail shorter than a block: exactly the remaining bytes are read and
    // written; the block still counts.
    const int tail = length - done;
    counterBlock(m_inputBlock);
    if (m_cipher->encrypt(m_keystreamBlock, m_inputBlock, kBlockSize) != kBlockSize)
        return done;
    std::memset(m_outputBlock, 0, kBlockSize);
    std::memcpy(m_outputBlock, in + done, static_cast<size_t>(tail));
    for (int i = 0; i < kBlockSize; ++i)
        m_outputBlock[i] ^= m_keystreamBlock[i];
    std::memcpy(out + done, m_outputBlock, static_cast<size_t>(tail));
    Wipe(m_keystreamBlock, sizeof m_keystreamBlock);
    Wipe(m_outputBlock, sizeof m_outputBlock);
    return length;
}

int CAESZKCTREncoder::encrypt(unsigned char* data, int length) { return encrypt(data, data, length); }

int CAESZKCTREncoder::decrypt(unsigned char* data, int length) { return encrypt(data, data, length); }

int CAESZKCTREncoder::decrypt(unsigned char* out, unsigned char* in, int length) { return encrypt(out, in, length); }

unsigned char* CAESZKCTREncoder::getEncryptKey() { return m_cipher ? m_cipher->getEncryptKey() : nullptr; }

unsigned char* CAESZKCTREncoder::getEncryptKeyPN() { return m_cipher ? m_cipher->getEncryptKeyPN() : nullptr; }

int CAESZKCTREncoder::getDataInfo(unsigned char* data, int length, unsigned char** payload, int* payloadLength)
{
    return m_cipher ? m_cipher->getDataInfo(data, length, payload, payloadLength) : -1;
}

char* CAESZKCTREncoder::getPublicKey() { return m_publicKey; }

unsigned char* CAESZKCTREncoder::getSignature() { return m_signature; }

unsigned long long CAESZKCTREncoder::getRS() { return m_rs; }

void CAESZKCTREncoder::updateClientRandom(unsigned char*, unsigned int) {}

unsigned long long CAESZKCTREncoder::getTK() { return m_tk; }

unsigned long long CAESZKCTREncoder::getRC() { return m_rc; }

unsigned char* CAESZKCTREncoder::getDEK() { return m_dek; }

unsigned int CAESZKCTREncoder::getDEKLength() { return m_dekLength; }

void CAESZKCTREncoder::setRS(unsigned long long rs)
{
    m_rs = rs;
    m_rsWord = rs;
}

void CAESZKCTREncoder::setTK(unsigned long long tk) { m_tk = tk; }

void CAESZKCTREncoder::setRC(unsigned long long rc)
{
    m_rc = rc;
    m_rcWord = rc;
}

void CAESZKCTREncoder::setDEK(unsigned char*, int) {}

bool CAESZKCTREncoder::decryptDEK(unsigned char*, int) { return false; }

void CAESZKCTREncoder::SetClientRandom(const unsigned char* data)
{
    if (!data)
        return;
    setRC(GetLittleEndian64(data + 8));
    setTK(GetLittleEndian64(data + 16));
}

void CAESZKCTREncoder::replaceCipher(CEncoder* cipher)
{
    delete m_cipher;
    m_cipher = cipher;
}

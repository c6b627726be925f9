#include "Engine/common/CAESZKCTREncoder.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Engine/common/AesNiCounterMode.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

unsigned long long GetLittleEndian64(const unsigned char* in)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

// Zeroes secret bytes in a way the compiler keeps.
void Wipe(void* data, size_t size) { explicit_bzero(data, size); }

// out = in XOR keystream over whole 16-byte blocks, a block per step (out
// may be in itself: each block is read before it is written). Block b takes
// keystream block (first + b) XOR order: the keystream is in counter order,
// the data in count order. Written out rather than left to the optimiser,
// which keeps a byte loop at -O2 and cannot rule out that out overlaps the
// keystream.
void XorBlocks(unsigned char* out, const unsigned char* in, const unsigned char* keystream, size_t first, size_t order,
               size_t blocks)
{
    auto key = [&](size_t b) { return keystream + (((first + b) ^ order) << 4); };
#if defined(__SSE2__)
    size_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const size_t at = b * 16;
        const __m128i k0 = _mm_load_si128(reinterpret_cast<const __m128i*>(key(b)));
        const __m128i k1 = _mm_load_si128(reinterpret_cast<const __m128i*>(key(b + 1)));
        const __m128i k2 = _mm_load_si128(reinterpret_cast<const __m128i*>(key(b + 2)));
        const __m128i k3 = _mm_load_si128(reinterpret_cast<const __m128i*>(key(b + 3)));
        const __m128i d0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        const __m128i d1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 16));
        const __m128i d2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 32));
        const __m128i d3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at + 48));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(d0, k0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 16), _mm_xor_si128(d1, k1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 32), _mm_xor_si128(d2, k2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at + 48), _mm_xor_si128(d3, k3));
    }
    for (; b < blocks; ++b) {
        const size_t at = b * 16;
        const __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(key(b)));
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + at));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_xor_si128(d, k));
    }
#else
    for (size_t b = 0; b < blocks; ++b) {
        const size_t at = b * 16;
        uint64_t d[2], k[2];
        std::memcpy(d, in + at, 16);
        std::memcpy(k, key(b), 16);
        d[0] ^= k[0];
        d[1] ^= k[1];
        std::memcpy(out + at, d, 16);
    }
#endif
}

void PutBigEndian64(unsigned char* out, uint64_t value)
{
    const uint64_t big = __builtin_bswap64(value);
    std::memcpy(out, &big, 8);
}

} // namespace

CAESZKCTREncoder::CAESZKCTREncoder(unsigned long long startValue) : m_startValue(startValue) {}

CAESZKCTREncoder::~CAESZKCTREncoder()
{
    delete m_cipher;
    delete[] m_privateKeyText;
    Wipe(m_dek, sizeof m_dek);
    Wipe(m_keystream, sizeof m_keystream);
}

int CAESZKCTREncoder::blockSize() { return kBlockSize; }

int CAESZKCTREncoder::headerSize() { return 0; }

unsigned char* CAESZKCTREncoder::headerData(unsigned long) { return nullptr; }

bool CAESZKCTREncoder::encryptCounterRun(unsigned char* out, const unsigned char first[kBlockSize], int blocks)
{
    uint64_t low;
    std::memcpy(&low, first + 8, 8);
    low = __builtin_bswap64(low);
    for (int b = 0; b < blocks; ++b) {
        std::memcpy(out + b * kBlockSize, first, 8);
        PutBigEndian64(out + b * kBlockSize + 8, low + static_cast<uint64_t>(b));
    }
    const int bytes = blocks * kBlockSize;
    return m_cipher->encrypt(out, out, bytes) == bytes;
}

bool CAESZKCTREncoder::refillKeystream()
{
    // The counts of a window aligned to its size differ from its first count
    // only in their low bits, so their low counter words c ^ RS fill one
    // aligned range of consecutive numbers, in the order of the count's low
    // bits XOR the RS word's low bits. The range's keystream is made in
    // counter order (one run: an aligned range never carries into the high
    // word) and read through that order.
    static_assert((kKeystreamBlocks & (kKeystreamBlocks - 1)) == 0, "the window is aligned to its size");
    constexpr unsigned long long lowBits = kKeystreamBlocks - 1;
    const unsigned long long base = m_blockCount & ~lowBits;
    unsigned char first[kBlockSize];
    PutBigEndian64(first, m_startValue ^ m_rcWord);
    PutBigEndian64(first + 8, (base ^ m_rsWord) & ~lowBits);
    m_keystreamReady = 0;
    if (!encryptCounterRun(m_keystream, first, kKeystreamBlocks)) {
        Wipe(m_keystream, sizeof m_keystream);
        return false;
    }
    m_keystreamFirst = base;
    m_keystreamOrder = static_cast<int>(m_rsWord & lowBits);
    m_keystreamReady = kKeystreamBlocks;
    return true;
}

void CAESZKCTREncoder::discardKeystream()
{
    if (m_keystreamReady > 0)
        Wipe(m_keystream, sizeof m_keystream);
    m_keystreamReady = 0;
}

int CAESZKCTREncoder::encrypt(unsigned char* out, unsigned char* in, int length)
{
    if (!out || !in || length <= 0 || !m_cipher)
        return 0;
    if (m_fused)
        return encryptFused(out, in, length);
    int done = 0;
    while (done < length) {
        const bool ready = m_blockCount >= m_keystreamFirst &&
                           m_blockCount - m_keystreamFirst < static_cast<unsigned long long>(m_keystreamReady);
        if (!ready && !refillKeystream()) {
            // The block the inner cipher failed on still counts.
            ++m_blockCount;
            return done;
        }
        const int offset = static_cast<int>(m_blockCount - m_keystreamFirst);
        const int blocks = std::min(m_keystreamReady - offset, (length - done) / kBlockSize);
        if (blocks > 0) {
            XorBlocks(out + done, in + done, m_keystream, static_cast<size_t>(offset),
                      static_cast<size_t>(m_keystreamOrder), static_cast<size_t>(blocks));
            m_blockCount += static_cast<unsigned long long>(blocks);
            done += blocks * kBlockSize;
            continue;
        }
        // A tail shorter than a block: exactly the remaining bytes are read
        // and written; the block still counts.
        const unsigned char* keystream = m_keystream + (offset ^ m_keystreamOrder) * kBlockSize;
        for (int i = 0; i < length - done; ++i)
            out[done + i] = static_cast<unsigned char>(in[done + i] ^ keystream[i]);
        ++m_blockCount;
        done = length;
    }
    return done;
}

int CAESZKCTREncoder::encryptFused(unsigned char* out, const unsigned char* in, int length)
{
    const uint64_t high = m_startValue ^ m_rcWord;
    const int blocks = length / kBlockSize;
    m_fused->Encrypt(out, in, static_cast<size_t>(blocks), high, m_rsWord, m_blockCount);
    m_blockCount += static_cast<unsigned long long>(blocks);
    const int done = blocks * kBlockSize;
    if (done == length)
        return length;
    // A tail shorter than a block: exactly the remaining bytes are read and
    // written; the block still counts.
    alignas(16) unsigned char block[kBlockSize] = {};
    std::memcpy(block, in + done, static_cast<size_t>(length - done));
    m_fused->Encrypt(block, block, 1, high, m_rsWord, m_blockCount);
    std::memcpy(out + done, block, static_cast<size_t>(length - done));
    Wipe(block, sizeof block);
    ++m_blockCount;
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
    if (rs != m_rsWord)
        discardKeystream();
    m_rsWord = rs;
}

void CAESZKCTREncoder::setTK(unsigned long long tk) { m_tk = tk; }

void CAESZKCTREncoder::setRC(unsigned long long rc)
{
    m_rc = rc;
    if (rc != m_rcWord)
        discardKeystream();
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

void CAESZKCTREncoder::replaceCipher(CEncoder* cipher, const unsigned char* key)
{
    discardKeystream();
    delete m_cipher;
    m_cipher = cipher;
    m_fused.reset();
    if (cipher && key && AesNiCounterMode::Available())
        m_fused = std::make_unique<AesNiCounterMode>(key);
}

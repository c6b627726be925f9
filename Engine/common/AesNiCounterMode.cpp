#include "Engine/common/AesNiCounterMode.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define LUMORA_AESNI 1
#include <immintrin.h>
#endif

#if defined(LUMORA_AESNI)
namespace {

#define LUMORA_AES_TARGET __attribute__((target("aes,sse4.1")))

LUMORA_AES_TARGET inline __m128i NextRoundKey(__m128i key, __m128i assist)
{
    assist = _mm_shuffle_epi32(assist, 0xFF);
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    return _mm_xor_si128(key, assist);
}

LUMORA_AES_TARGET void ExpandKey(const unsigned char* key, unsigned char* roundKeys)
{
    __m128i k[11];
    k[0] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    // The round constant is an immediate operand: one line per round.
    k[1] = NextRoundKey(k[0], _mm_aeskeygenassist_si128(k[0], 0x01));
    k[2] = NextRoundKey(k[1], _mm_aeskeygenassist_si128(k[1], 0x02));
    k[3] = NextRoundKey(k[2], _mm_aeskeygenassist_si128(k[2], 0x04));
    k[4] = NextRoundKey(k[3], _mm_aeskeygenassist_si128(k[3], 0x08));
    k[5] = NextRoundKey(k[4], _mm_aeskeygenassist_si128(k[4], 0x10));
    k[6] = NextRoundKey(k[5], _mm_aeskeygenassist_si128(k[5], 0x20));
    k[7] = NextRoundKey(k[6], _mm_aeskeygenassist_si128(k[6], 0x40));
    k[8] = NextRoundKey(k[7], _mm_aeskeygenassist_si128(k[7], 0x80));
    k[9] = NextRoundKey(k[8], _mm_aeskeygenassist_si128(k[8], 0x1B));
    k[10] = NextRoundKey(k[9], _mm_aeskeygenassist_si128(k[9], 0x36));
    for (int i = 0; i < 11; ++i)
        _mm_store_si128(reinterpret_cast<__m128i*>(roundKeys + 16 * i), k[i]);
    volatile unsigned char* wipe = reinterpret_cast<volatile unsigned char*>(k);
    for (size_t i = 0; i < sizeof k; ++i)
        wipe[i] = 0;
}

// Encrypts N counter blocks side by side, so that the rounds of one block
// overlap the others' (one round takes several cycles to come out), and
// XORs them into the data. Lane L's count is count + L. When count is a
// multiple of N (a power of two, at most 256) its low word is (count ^ low)
// ^ L: the first block's counter block with L XORed into its last byte;
// otherwise each lane's is worked out on its own. The fold expressions
// unroll over the lanes.
template <bool kAligned, size_t... Lane>
LUMORA_AES_TARGET inline void EncryptLanes(unsigned char* out, const unsigned char* in, const __m128i* roundKeys,
                                           uint64_t high, uint64_t low, uint64_t count,
                                           std::index_sequence<Lane...>)
{
    auto counterBlock = [&](uint64_t c) {
        return _mm_xor_si128(
            _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(c ^ low)), static_cast<long long>(high)),
            roundKeys[0]);
    };
    __m128i state[sizeof...(Lane)];
    if constexpr (kAligned) {
        const __m128i first = counterBlock(count);
        ((state[Lane] = _mm_xor_si128(first, _mm_set_epi64x(static_cast<long long>(uint64_t{Lane} << 56), 0))),
         ...);
    } else {
        ((state[Lane] = counterBlock(count + Lane)), ...);
    }
    for (int round = 1; round < 10; ++round) {
        const __m128i key = _mm_load_si128(roundKeys + round);
        ((state[Lane] = _mm_aesenc_si128(state[Lane], key)), ...);
    }
    const __m128i last = _mm_load_si128(roundKeys + 10);
    ((state[Lane] = _mm_aesenclast_si128(state[Lane], last)), ...);
    ((_mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * Lane),
                       _mm_xor_si128(state[Lane], _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * Lane))))),
     ...);
}

constexpr size_t kLanes = 8;

// Fewer than kLanes blocks at any count, side by side all the same.
LUMORA_AES_TARGET void EncryptFew(unsigned char* out, const unsigned char* in, size_t blocks,
                                  const __m128i* roundKeys, uint64_t high, uint64_t low, uint64_t count)
{
    static_assert(kLanes == 8, "one case per count of blocks below kLanes");
    switch (blocks) {
    case 1: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<1>{}); break;
    case 2: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<2>{}); break;
    case 3: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<3>{}); break;
    case 4: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<4>{}); break;
    case 5: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<5>{}); break;
    case 6: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<6>{}); break;
    case 7: EncryptLanes<false>(out, in, roundKeys, high, low, count, std::make_index_sequence<7>{}); break;
    default: break;
    }
}

LUMORA_AES_TARGET void EncryptBlocks(unsigned char* out, const unsigned char* in, size_t blocks,
                                     const unsigned char* roundKeyBytes, uint64_t highWord, uint64_t lowWord,
                                     uint64_t count)
{
    const auto* roundKeys = reinterpret_cast<const __m128i*>(roundKeyBytes);
    // The high word's bytes in memory order: its big-endian form.
    const uint64_t high = __builtin_bswap64(highWord);
    // The blocks up to a count that is a multiple of the lanes, then whole
    // groups, then the rest.
    const size_t head = std::min(blocks, (kLanes - count % kLanes) % kLanes);
    if (head > 0) {
        EncryptFew(out, in, head, roundKeys, high, lowWord, count);
        blocks -= head, count += head, in += 16 * head, out += 16 * head;
    }
    for (; blocks >= kLanes; blocks -= kLanes, count += kLanes, in += 16 * kLanes, out += 16 * kLanes)
        EncryptLanes<true>(out, in, roundKeys, high, lowWord, count, std::make_index_sequence<kLanes>{});
    if (blocks > 0)
        EncryptFew(out, in, blocks, roundKeys, high, lowWord, count);
}

} // namespace
#endif

bool AesNiCounterMode::Available()
{
#if defined(LUMORA_AESNI)
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
#else
    return false;
#endif
}

AesNiCounterMode::AesNiCounterMode(const unsigned char key[kKeySize])
{
#if defined(LUMORA_AESNI)
    ExpandKey(key, m_roundKeys);
#else
    (void)key;
    std::memset(m_roundKeys, 0, sizeof m_roundKeys);
#endif
}

AesNiCounterMode::~AesNiCounterMode() { explicit_bzero(m_roundKeys, sizeof m_roundKeys); }

void AesNiCounterMode::Encrypt(unsigned char* out, const unsigned char* in, size_t blocks, uint64_t highWord,
                               uint64_t lowWord, uint64_t firstCount) const
{
#if defined(LUMORA_AESNI)
    EncryptBlocks(out, in, blocks, m_roundKeys, highWord, lowWord, firstCount);
#else
    (void)out, (void)in, (void)blocks, (void)highWord, (void)lowWord, (void)firstCount;
#endif
}

#pragma once
// AES-128 in the session's counter mode with the CPU's AES instructions: the
// counter block of count c is
//   BE64(high word) || BE64(c XOR low word),
// and each block of data is XORed with its encrypted counter block in the
// same pass that encrypts it, as a stock counter mode does. Only on x86-64
// CPUs with AES-NI; elsewhere Available() is false and nothing else may be
// called.
#include <cstddef>
#include <cstdint>

#include "Base/LumoraExport.h"

class LUMORA_EXPORT AesNiCounterMode {
public:
    static constexpr int kKeySize = 16;
    static constexpr int kBlockSize = 16;

    static bool Available();

    explicit AesNiCounterMode(const unsigned char key[kKeySize]);
    ~AesNiCounterMode();
    AesNiCounterMode(const AesNiCounterMode&) = delete;
    AesNiCounterMode& operator=(const AesNiCounterMode&) = delete;

    // out = in XOR keystream over `blocks` whole blocks of counts firstCount,
    // firstCount + 1, ... (out may be in itself).
    void Encrypt(unsigned char* out, const unsigned char* in, size_t blocks, uint64_t highWord, uint64_t lowWord,
                 uint64_t firstCount) const;

private:
    static constexpr int kRounds = 10;
    alignas(16) unsigned char m_roundKeys[(kRounds + 1) * kBlockSize];
};

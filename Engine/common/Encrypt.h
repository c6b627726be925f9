#pragma once
// The process-wide session key, its PN form, and the factories of the
// session encoders. The key is made once, before any session starts, and
// only read afterwards.
#include "Engine/common/CEncoder.h"
#include "Base/LumoraExport.h"

class LUMORA_EXPORT Encrypt {
public:
    static constexpr int kKeySize = 8;

    // The session key and its PN form (zero until initEncrypt).
    static unsigned char sEnckeys[kKeySize];
    static unsigned char sPNEnckeys[kKeySize];

    // Makes the session key and its PN form; later calls change nothing.
    static void initEncrypt();
    // Eight random bytes, never all zero (the first byte is then 1).
    static void genPassword(unsigned char key[kKeySize]);
    // The PN transform of eight bytes.
    static void CreatePNEnckeys(const unsigned char in[kKeySize], unsigned char out[kKeySize]);
    // pnMrndmake over each little-endian 16-bit word of the eight bytes.
    static void pnenc(const unsigned char in[kKeySize], unsigned char out[kKeySize]);
    // The shift-register transform of one 16-bit word.
    static unsigned short pnMrndmake(unsigned short input);

    static void copyKey(unsigned char out[kKeySize]);
    static void copyPNKey(unsigned char out[kKeySize]);

    // A new AES-128 block encoder with that 16-byte key; the caller owns it.
    static CEncoder* createAESEncoder(const unsigned char* key);
    // A new counter-mode encoder with its key pair, the signature over the
    // message bytes and RS; the caller owns it.
    static CEncoder* createAESZKCTREncoder(unsigned long long startValue, const unsigned char* message, int length);
};

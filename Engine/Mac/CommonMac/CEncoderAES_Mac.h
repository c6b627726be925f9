#pragma once
// AES-128 in ECB mode, no initial vector, no padding, over OpenSSL's EVP
// interface. Lengths must be whole blocks: any other length (or a null
// buffer) gives 0 and writes nothing.
#include <openssl/types.h>

#include "Engine/common/CAESEncoder.h"

class LUMORA_EXPORT CEncoderAES_Mac : public CAESEncoder {
public:
    CEncoderAES_Mac();
    // key: 16 bytes, or null for the zero key.
    explicit CEncoderAES_Mac(const unsigned char* key);
    ~CEncoderAES_Mac() override;
    CEncoderAES_Mac(const CEncoderAES_Mac&) = delete;
    CEncoderAES_Mac& operator=(const CEncoderAES_Mac&) = delete;

    int encrypt(unsigned char* data, int length) override;
    int encrypt(unsigned char* out, unsigned char* in, int length) override;
    int decrypt(unsigned char* data, int length) override;
    // AES-128-ECB decryption from the input into the output, same rules.
    int decrypt(unsigned char* out, unsigned char* in, int length) override;

private:
    int run(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, int length);

    // Keyed once: ECB without padding keeps no state between calls.
    EVP_CIPHER_CTX* m_encryptCtx = nullptr;
    EVP_CIPHER_CTX* m_decryptCtx = nullptr;
};

/*
 * Wraps OpenSSL's AES-128-ECB, without padding, in one encryption context and one decryption
 * context made from the base class's key at construction. Every encrypt and decrypt, whether in
 * place or from input to output, goes through run, which refuses partial blocks before OpenSSL
 * sees them.
 */
#include "Engine/Mac/CommonMac/CEncoderAES_Mac.h"

#include <openssl/evp.h>

namespace {

EVP_CIPHER_CTX* MakeContext(const unsigned char* key, bool encrypt)
{
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    if (!ctx)
        return nullptr;
    // With padding off, each update writes exactly the bytes it is given, and run checks that
    // count against the length.
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) != 1 ||
        EVP_CIPHER_CTX_set_padding(ctx, 0) != 1) {
        EVP_CIPHER_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

} // namespace

CEncoderAES_Mac::CEncoderAES_Mac() : CEncoderAES_Mac(nullptr) {}

// A context that could not be made stays null, and run then answers 0 for every call on it.
CEncoderAES_Mac::CEncoderAES_Mac(const unsigned char* key)
    : CAESEncoder(key),
      m_encryptCtx(MakeContext(m_key, true)),
      m_decryptCtx(MakeContext(m_key, false))
{
}

CEncoderAES_Mac::~CEncoderAES_Mac()
{
    EVP_CIPHER_CTX_free(m_encryptCtx);
    EVP_CIPHER_CTX_free(m_decryptCtx);
}

int CEncoderAES_Mac::run(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, int length)
{
    // Checked before OpenSSL, which would write the whole blocks of a bad
    // length before refusing it.
    if (!ctx || !out || !in || length < 0 || length % kBlockSize != 0)
        return 0;
    if (length == 0)
        return 0;
    int written = 0;
    if (EVP_CipherUpdate(ctx, out, &written, in, length) != 1 || written != length)
        return 0;
    return written;
}

int CEncoderAES_Mac::encrypt(unsigned char* data, int length) { return run(m_encryptCtx, data, data, length); }

int CEncoderAES_Mac::encrypt(unsigned char* out, unsigned char* in, int length)
{
    return run(m_encryptCtx, out, in, length);
}

int CEncoderAES_Mac::decrypt(unsigned char* data, int length) { return run(m_decryptCtx, data, data, length); }

int CEncoderAES_Mac::decrypt(unsigned char* out, unsigned char* in, int length)
{
    return run(m_decryptCtx, out, in, length);
}

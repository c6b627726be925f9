#pragma once
// The counter-mode encoder with its RSA-2048 key exchange: at construction
// it makes a key pair, the PEM text of the public key, a signature over the
// caller's message (HMAC-SHA256 keyed with that text) and a random RS. The
// inner cipher is AES-128 with a zero key until setDEK.
//
// A failed key generation, export, signature or random draw leaves the
// encoder with an empty public key text, a zero signature and RS 0: the
// empty text is the one sign of a failed exchange. Such an encoder still
// encrypts once setDEK has keyed it.
#include <openssl/types.h>

#include "Engine/common/CAESZKCTREncoder.h"

class LUMORA_EXPORT CEncoderAESZKCTR_Mac : public CAESZKCTREncoder {
public:
    static constexpr int kHeaderSize = 16;
    // A decrypted DEK block: little-endian u32 length (at most 128), then
    // the DEK, at least this many bytes in all.
    static constexpr int kDEKBlockMinSize = 132;

    // message: the bytes the signature covers (null or a length below 1:
    // none).
    CEncoderAESZKCTR_Mac(unsigned long long startValue, const unsigned char* message, int messageLength);
    ~CEncoderAESZKCTR_Mac() override;

    int headerSize() override;
    unsigned char* headerData(unsigned long length) override;

    // Decrypts the projector's random block with the private key (RSA-OAEP,
    // SHA-1) and takes RC and TK from it. A block that does not decrypt, or
    // decrypts to fewer than 24 bytes, changes nothing.
    void updateClientRandom(unsigned char* data, unsigned int length) override;
    // Copies the key (0 to 128 bytes; anything else, or null, is refused
    // and changes nothing) and rekeys the inner cipher with its first 16
    // bytes (bytes past the length are zero).
    void setDEK(unsigned char* key, int length) override;
    // Decrypts the projector's DEK block and keeps the DEK (the inner cipher
    // is not rekeyed). False, with the DEK unchanged, for a block that does
    // not decrypt, a plaintext under 132 bytes or a length above 128.
    bool decryptDEK(unsigned char* data, int length) override;

    // 0 with a new 2048-bit key pair, -1 when generation failed.
    virtual int createGeneratePairKey();
    // Writes the public key's PEM text; 0, or -1 without a public key or
    // when the export fails.
    virtual int setPublicKeyData();
    // No private key text is kept (the key stays inside the process): 0
    // when the private key exists, else -1.
    virtual int setPriveteKeyData();
    // The key pair lives only in memory: nothing to remove; 0.
    virtual int deleteKeychainItem(EVP_PKEY* key);
    virtual int deleteKeychainItem(char* tag);

    // The signature: HMAC-SHA256 keyed with the text up to its terminator,
    // over the message. False on failure.
    static bool MakeSignature(const char* keyText, const unsigned char* message, int messageLength,
                              unsigned char out[kSignatureSize]);

private:
    void releaseKeys();
    void clearExchange();

    EVP_PKEY* m_publicKeyRef = nullptr;
    EVP_PKEY* m_privateKeyRef = nullptr;
    unsigned char m_header[kHeaderSize] = {};
};

#pragma once
// The one place the session encoders reach OpenSSL (EVP interfaces only).
// Random bytes, key-pair generation and the RSA decryption go through a
// replaceable provider, so tests can make them fail and fuzz targets can
// stand in for the RSA step; the fixed primitives are plain functions.
#include <openssl/types.h>

#include <cstddef>
#include <string>

#include "Base/LumoraExport.h"

namespace session_crypto {

inline constexpr unsigned int kRsaKeyBits = 2048;
// Room for any RSA-2048 plaintext.
inline constexpr size_t kRsaPlaintextCapacity = 256;

class LUMORA_EXPORT CryptoProvider {
public:
    virtual ~CryptoProvider();

    // Cryptographically strong random bytes; false when the source fails
    // (the output is then unspecified).
    virtual bool randomBytes(unsigned char* out, size_t count);
    // A new RSA key pair of the given size with public exponent 65537, owned
    // by the caller; null on failure.
    virtual EVP_PKEY* generateRsaKey(unsigned int bits);
    // RSA-OAEP with SHA-1 (MGF1 with SHA-1, empty label). Returns the
    // plaintext length, or -1 when the data does not decrypt or the
    // plaintext exceeds the capacity.
    virtual int rsaOaepDecrypt(EVP_PKEY* key, const unsigned char* data, size_t length, unsigned char* plaintext,
                               size_t capacity);
};

// The provider in use: the installed one, else the OpenSSL one above.
LUMORA_EXPORT CryptoProvider& CurrentCryptoProvider();
// Test-only hook: installs a provider (null restores OpenSSL's). The caller
// keeps it alive while it is installed.
LUMORA_EXPORT void InstallCryptoProviderForTesting(CryptoProvider* provider);

// HMAC-SHA256 into 32 bytes; false on failure.
LUMORA_EXPORT bool HmacSha256(const unsigned char* key, size_t keyLength, const unsigned char* message,
                              size_t messageLength, unsigned char out[32]);

// The public key as PEM text: DER SubjectPublicKeyInfo in base64 lines of 64
// characters separated by CR LF, between the standard begin and end marker
// lines (CR LF after the begin line and before the end line, none after it).
// False on failure.
LUMORA_EXPORT bool PublicKeyPemText(EVP_PKEY* key, std::string* text);

} // namespace session_crypto

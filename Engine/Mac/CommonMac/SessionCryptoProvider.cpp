/*
 * Puts every OpenSSL call of the session code behind the EVP interfaces. The CryptoProvider
 * methods supply random bytes, RSA key generation and RSA-OAEP decryption. CurrentCryptoProvider
 * returns an installed provider if there is one, else a static default. HMAC-SHA256 and PEM export
 * of a public key are free functions. Deleter structs put OpenSSL objects in unique_ptr, so they
 * are freed on every return path.
 */
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <vector>

namespace session_crypto {

namespace {

// Written with release and read with acquire, so a provider installed on one thread is fully
// visible to the thread that picks it up.
std::atomic<CryptoProvider*> sInstalled{nullptr};

struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
struct MacFree {
    void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct MacCtxFree {
    void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};

} // namespace

CryptoProvider::~CryptoProvider() = default;

bool CryptoProvider::randomBytes(unsigned char* out, size_t count)
{
    // A zero count succeeds without touching out, even when out is null.
    if (count == 0)
        return true;
    // RAND_bytes takes an int length, so a count above INT_MAX is refused rather than truncated.
    if (!out || count > static_cast<size_t>(INT_MAX))
        return false;
    return RAND_bytes(out, static_cast<int>(count)) == 1;
}

EVP_PKEY* CryptoProvider::generateRsaKey(unsigned int bits)
{
    // The caller owns the returned key and must free it; null means generation failed.
    return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<size_t>(bits));
}

int CryptoProvider::rsaOaepDecrypt(EVP_PKEY* key, const unsigned char* data, size_t length, unsigned char* plaintext,
                                   size_t capacity)
{
    if (!key || !data || !plaintext || length == 0)
        return -1;
    // The context is freed by its deleter on every return below.
    std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    // OAEP padding with SHA-1 for both the label hash and MGF1 must be set before decryption. A
    // key or data mismatch fails here or in the decrypt calls.
    if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_OAEP_PADDING) != 1 ||
        EVP_PKEY_CTX_set_rsa_oaep_md(ctx.get(), EVP_sha1()) != 1 ||
        EVP_PKEY_CTX_set_rsa_mgf1_md(ctx.get(), EVP_sha1()) != 1)
        return -1;
    size_t needed = 0;
    // With a null output buffer, EVP_PKEY_decrypt only reports the room it needs: the modulus
    // size, 256 bytes for a 2048-bit key.
    if (EVP_PKEY_decrypt(ctx.get(), nullptr, &needed, data, length) != 1)
        return -1;
    // OpenSSL asks for room of the modulus size; decrypt into that much and
    // hand back only what fits.
    std::vector<unsigned char> buffer(needed);
    size_t written = buffer.size();
    const bool ok = EVP_PKEY_decrypt(ctx.get(), buffer.data(), &written, data, length) == 1;
    int result = -1;
    // A plaintext larger than capacity gives -1 even though it decrypted. With a 2048-bit key,
    // OAEP with SHA-1 leaves at most 256 - 42 = 214 bytes, which fits kRsaPlaintextCapacity.
    if (ok && written <= capacity) {
        std::copy(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(written), plaintext);
        result = static_cast<int>(written);
    }
    // The scratch plaintext is wiped whether or not it was copied out.
    OPENSSL_cleanse(buffer.data(), buffer.size());
    return result;
}

CryptoProvider& CurrentCryptoProvider()
{
    // A function-local static, built once on first use, with C++11's thread-safe initialisation.
    static CryptoProvider openssl;
    if (CryptoProvider* installed = sInstalled.load(std::memory_order_acquire))
        return *installed;
    return openssl;
}

void InstallCryptoProviderForTesting(CryptoProvider* provider) { sInstalled.store(provider, std::memory_order_release); }

bool HmacSha256(const unsigned char* key, size_t keyLength, const unsigned char* message, size_t messageLength,
                unsigned char out[32])
{
    if (!out || (!key && keyLength) || (!message && messageLength))
        return false;
    // Gives OpenSSL a non-null pointer when key or message is null. The check above lets null
    // through only with length zero.
    static const unsigned char kNoBytes[1] = {0};
    std::unique_ptr<EVP_MAC, MacFree> mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
    if (!mac)
        return false;
    std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(mac.get()));
    if (!ctx)
        return false;
    // A writable array, because OSSL_PARAM_construct_utf8_string takes char*; size 0 makes OpenSSL
    // measure the string.
    char digest[] = "SHA256";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    size_t written = 0;
    // The steps short-circuit, so a failed init skips the rest. Any result shorter than 32 bytes
    // also counts as failure.
    return EVP_MAC_init(ctx.get(), key ? key : kNoBytes, keyLength, params) == 1 &&
           EVP_MAC_update(ctx.get(), message ? message : kNoBytes, messageLength) == 1 &&
           EVP_MAC_final(ctx.get(), out, &written, 32) == 1 && written == 32;
}

bool PublicKeyPemText(EVP_PKEY* key, std::string* text)
{
    if (!key || !text)
        return false;
    // With a null output pointer, i2d_PUBKEY only returns the DER length.
    const int derLength = i2d_PUBKEY(key, nullptr);
    if (derLength <= 0)
        return false;
    std::vector<unsigned char> der(static_cast<size_t>(derLength));
    unsigned char* cursor = der.data();
    // i2d_PUBKEY moves the pointer it is given past the bytes it wrote, so it gets a copy of
    // der.data(). The length written must match the measured one.
    if (i2d_PUBKEY(key, &cursor) != derLength)
        return false;
    // Four characters per started group of 3 bytes, plus the NUL that EVP_EncodeBlock writes. For
    // example, 294 DER bytes give 392 characters plus 1.
    std::vector<unsigned char> base64(4 * ((der.size() + 2) / 3) + 1);
    const int base64Length = EVP_EncodeBlock(base64.data(), der.data(), derLength);
    if (base64Length <= 0)
        return false;

    std::string pem = "-----BEGIN PUBLIC KEY-----\r\n";
    // 392 characters give six lines of 64 and a last one of 8. CR LF goes only between lines, not
    // after the last.
    for (int at = 0; at < base64Length; at += 64) {
        if (at)
            pem += "\r\n";
        pem.append(reinterpret_cast<const char*>(base64.data()) + at, std::min(64, base64Length - at));
    }
    pem += "\r\n-----END PUBLIC KEY-----";
    *text = std::move(pem);
    return true;
}

} // namespace session_crypto

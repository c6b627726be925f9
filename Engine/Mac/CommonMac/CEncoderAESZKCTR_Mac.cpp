/*
 * Builds the key exchange for the AES counter-mode encoder and takes in the client random and the
 * data key. The constructor makes an RSA key pair, stores its public key as PEM text, signs the
 * message with HMAC-SHA-256 keyed by that text and draws a random RS; if any step fails,
 * clearExchange resets all of them. Later, updateClientRandom and decryptDEK decrypt RSA-OAEP
 * blocks with the private key, and setDEK replaces the cipher with one keyed by the given DEK.
 * Plaintext and key copies on the stack are cleansed before each function returns.
 */
#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "Engine/common/CAESEncoder.h"
#include "Engine/Mac/CommonMac/CEncoderAES_Mac.h"
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

namespace {

// in[7] is the most significant byte: 01 00 00 00 00 00 00 00 reads as 1.
unsigned long long ReadLittleEndian64(const unsigned char* in)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | in[i];
    return value;
}

} // namespace

CEncoderAESZKCTR_Mac::CEncoderAESZKCTR_Mac(unsigned long long startValue, const unsigned char* message,
                                           int messageLength)
    : CAESZKCTREncoder(startValue)
{
    const unsigned char zeroKey[CAESEncoder::kKeySize] = {};
    // setDEK later replaces this cipher with one keyed by the DEK.
    replaceCipher(new CEncoderAES_Mac(zeroKey), zeroKey);

    // Order matters: the PEM text exists only once the key pair does, and the signature is keyed
    // by that text.
    bool exchangeReady = createGeneratePairKey() == 0 && setPublicKeyData() == 0 && setPriveteKeyData() == 0;
    if (exchangeReady) {
        deleteKeychainItem(m_publicKeyRef);
        deleteKeychainItem(m_privateKeyRef);
        exchangeReady = MakeSignature(m_publicKey, message, messageLength, m_signature);
    }
    if (exchangeReady) {
        unsigned char rs[8];
        exchangeReady = session_crypto::CurrentCryptoProvider().randomBytes(rs, sizeof rs);
        if (exchangeReady)
            setRS(ReadLittleEndian64(rs));
        // The random bytes are cleansed whether or not the draw succeeded.
        OPENSSL_cleanse(rs, sizeof rs);
    }
    if (!exchangeReady)
        clearExchange();
}

CEncoderAESZKCTR_Mac::~CEncoderAESZKCTR_Mac() { releaseKeys(); }

int CEncoderAESZKCTR_Mac::headerSize() { return kHeaderSize; }

// The length is written into the member header, so the returned pointer stays valid and is
// overwritten by the next call.
unsigned char* CEncoderAESZKCTR_Mac::headerData(unsigned long length)
{
    CAESEncoder::WriteLengthHeader(m_header, length);
    return m_header;
}

void CEncoderAESZKCTR_Mac::updateClientRandom(unsigned char* data, unsigned int length)
{
    // Needs the private key from the constructor; empty input is ignored.
    if (!m_privateKeyRef || !data || length == 0)
        return;
    unsigned char plaintext[session_crypto::kRsaPlaintextCapacity];
    const int size = session_crypto::CurrentCryptoProvider().rsaOaepDecrypt(m_privateKeyRef, data, length, plaintext,
                                                                          sizeof plaintext);
    // Shorter decryptions leave the client random unchanged; the plaintext is cleansed either way.
    if (size >= kClientRandomSize)
        SetClientRandom(plaintext);
    OPENSSL_cleanse(plaintext, sizeof plaintext);
}

void CEncoderAESZKCTR_Mac::setDEK(unsigned char* key, int length)
{
    // Keys longer than kDEKSize are refused; shorter ones are zero-padded to kDEKSize through the
    // copy.
    if (!key || length < 0 || length > kDEKSize)
        return;
    unsigned char copy[kDEKSize] = {};
    std::memcpy(copy, key, static_cast<size_t>(length));
    std::memcpy(m_dek, copy, sizeof m_dek);
    m_dekLength = static_cast<unsigned int>(length);
    OPENSSL_cleanse(copy, sizeof copy);
    replaceCipher(new CEncoderAES_Mac(m_dek), m_dek);
}

bool CEncoderAESZKCTR_Mac::decryptDEK(unsigned char* data, int length)
{
    if (!m_privateKeyRef || !data || length < 1)
        return false;
    unsigned char plaintext[session_crypto::kRsaPlaintextCapacity];
    const int size = session_crypto::CurrentCryptoProvider().rsaOaepDecrypt(
        m_privateKeyRef, data, static_cast<size_t>(length), plaintext, sizeof plaintext);
    bool taken = false;
    if (size >= kDEKBlockMinSize) {
        // The block starts with a 4-byte little-endian key length, then the key: bytes 10 00 00 00
        // give 16.
        const unsigned int dekLength = static_cast<unsigned int>(plaintext[0]) | (plaintext[1] << 8) |
                                       (plaintext[2] << 16) | (static_cast<unsigned int>(plaintext[3]) << 24);
        if (dekLength <= static_cast<unsigned int>(kDEKSize)) {
            // The stored key is cleared before the copy, so the bytes past dekLength are zero;
            // unlike setDEK, the cipher is not replaced.
            std::memset(m_dek, 0, sizeof m_dek);
            std::memcpy(m_dek, plaintext + 4, dekLength);
            m_dekLength = dekLength;
            taken = true;
        }
    }
    OPENSSL_cleanse(plaintext, sizeof plaintext);
    return taken;
}

int CEncoderAESZKCTR_Mac::createGeneratePairKey()
{
    // Any earlier key pair is released first.
    releaseKeys();
    EVP_PKEY* key = session_crypto::CurrentCryptoProvider().generateRsaKey(session_crypto::kRsaKeyBits);
    if (!key)
        return -1;
    // Two references to the one key object, released separately.
    if (EVP_PKEY_up_ref(key) != 1) {
        EVP_PKEY_free(key);
        return -1;
    }
    m_privateKeyRef = key;
    m_publicKeyRef = key;
    return 0;
}

int CEncoderAESZKCTR_Mac::setPublicKeyData()
{
    if (!m_publicKeyRef)
        return -1;
    std::string text;
    // The text must fit with at least one zero byte after it, which keeps m_publicKey a terminated
    // string for MakeSignature.
    if (!session_crypto::PublicKeyPemText(m_publicKeyRef, &text) || text.size() >= sizeof m_publicKey)
        return -1;
    std::memset(m_publicKey, 0, sizeof m_publicKey);
    std::memcpy(m_publicKey, text.data(), text.size());
    return 0;
}

int CEncoderAESZKCTR_Mac::setPriveteKeyData() { return m_privateKeyRef ? 0 : -1; }

int CEncoderAESZKCTR_Mac::deleteKeychainItem(EVP_PKEY*) { return 0; }

int CEncoderAESZKCTR_Mac::deleteKeychainItem(char*) { return 0; }

bool CEncoderAESZKCTR_Mac::MakeSignature(const char* keyText, const unsigned char* message, int messageLength,
                                         unsigned char out[kSignatureSize])
{
    if (!keyText || !out)
        return false;
    const bool hasMessage = message && messageLength > 0;
    // The key is the PEM text up to its terminating zero; a null or empty message signs no data.
    return session_crypto::HmacSha256(reinterpret_cast<const unsigned char*>(keyText), std::strlen(keyText),
                                      hasMessage ? message : nullptr,
                                      hasMessage ? static_cast<size_t>(messageLength) : 0, out);
}

void CEncoderAESZKCTR_Mac::releaseKeys()
{
    // Each field drops one reference, and nulling them makes a second call harmless.
    EVP_PKEY_free(m_publicKeyRef);
    EVP_PKEY_free(m_privateKeyRef);
    m_publicKeyRef = nullptr;
    m_privateKeyRef = nullptr;
}

void CEncoderAESZKCTR_Mac::clearExchange()
{
    releaseKeys();
    std::memset(m_publicKey, 0, sizeof m_publicKey);
    delete[] m_privateKeyText;
    m_privateKeyText = nullptr;
    std::memset(m_signature, 0, sizeof m_signature);
    setRS(0);
}

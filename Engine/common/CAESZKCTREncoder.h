#pragma once
// AES counter mode over an owned block cipher: each 16-byte block is XORed
// with the encryption of the counter block
//   BE64(start value XOR RC word) || BE64(block count XOR RS word),
// where the block count is the number of blocks this encoder has processed
// before, over its whole life. Encryption and decryption are the same
// operation. Where the CPU has AES instructions the blocks are encrypted in
// one pass with them (AesNiCounterMode); elsewhere the keystream is made
// ahead, a window of blocks per call of the inner cipher, and used across
// calls; changing RC, RS or the key drops what was made ahead. The key
// exchange values are held here; the platform subclass makes the inner
// cipher and the key pair.
#include <memory>

#include "Engine/common/CEncoder.h"

class AesNiCounterMode;

class LUMORA_EXPORT CAESZKCTREncoder : public CEncoder {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kPublicKeySize = 512;
    static constexpr int kSignatureSize = 32;
    static constexpr int kDEKSize = 128;
    // A decrypted client random: RC at bytes 8-15, TK at 16-23.
    static constexpr int kClientRandomSize = 24;

    explicit CAESZKCTREncoder(unsigned long long startValue);
    ~CAESZKCTREncoder() override;
    CAESZKCTREncoder(const CAESZKCTREncoder&) = delete;
    CAESZKCTREncoder& operator=(const CAESZKCTREncoder&) = delete;

    int blockSize() override;
    int headerSize() override;
    unsigned char* headerData(unsigned long length) override;

    // All four process exactly `length` bytes (a tail shorter than a block
    // uses part of one keystream block and still counts as a block) and
    // return it; 0 for a null buffer or a length below 1. When the inner
    // cipher fails, the bytes done before it.
    int encrypt(unsigned char* data, int length) override;
    int encrypt(unsigned char* out, unsigned char* in, int length) override;
    int decrypt(unsigned char* data, int length) override;
    int decrypt(unsigned char* out, unsigned char* in, int length) override;

    // Answered by the inner block cipher.
    unsigned char* getEncryptKey() override;
    unsigned char* getEncryptKeyPN() override;
    int getDataInfo(unsigned char* data, int length, unsigned char** payload, int* payloadLength) override;

    char* getPublicKey() override;
    unsigned char* getSignature() override;
    unsigned long long getRS() override;
    // Does nothing here; the platform subclass decrypts the block.
    void updateClientRandom(unsigned char* data, unsigned int length) override;
    unsigned long long getTK() override;
    unsigned long long getRC() override;
    unsigned char* getDEK() override;
    unsigned int getDEKLength() override;
    // RS and RC also set the counter block's words from the next block on.
    void setRS(unsigned long long rs) override;
    void setTK(unsigned long long tk) override;
    void setRC(unsigned long long rc) override;
    // Do nothing here (false); the platform subclass gives them meaning.
    void setDEK(unsigned char* key, int length) override;
    bool decryptDEK(unsigned char* data, int length) override;

    // Takes RC and TK from a decrypted client random of at least 24 bytes.
    void SetClientRandom(const unsigned char* data);

protected:
    // Replaces the inner block cipher (the old one is deleted). `key` is the
    // cipher's 16-byte AES key, for the CPU's AES instructions to use where
    // it has them; null keeps to the inner cipher.
    void replaceCipher(CEncoder* cipher, const unsigned char* key);

    unsigned long long m_rcWord = 0;
    unsigned long long m_rsWord = 0;
    unsigned long long m_blockCount = 0;
    unsigned long long m_startValue = 0;
    CEncoder* m_cipher = nullptr;
    char m_publicKey[kPublicKeySize] = {};
    // Always null here: the private key stays inside the key object.
    char* m_privateKeyText = nullptr;
    unsigned char m_signature[kSignatureSize] = {};
    unsigned char m_dek[kDEKSize] = {};
    unsigned int m_dekLength = 0;
    unsigned long long m_rs = 0;
    unsigned long long m_rc = 0;
    unsigned long long m_tk = 0;

private:
    // Keystream blocks made per call of the inner cipher, ahead of use: a
    // header or a small chunk then takes its blocks from what is ready.
    static constexpr int kKeystreamBlocks = 512;

    // Encrypts the counter blocks of the window holding the current count
    // into the keystream; false (nothing ready) when the inner cipher fails.
    bool refillKeystream();
    // Writes into out the encryption of `blocks` counter blocks that count
    // up by one from `first` (big-endian; the run never carries out of the
    // low 64 bits); false when the inner cipher fails.
    bool encryptCounterRun(unsigned char* out, const unsigned char first[kBlockSize], int blocks);
    // The whole blocks and the tail of a call, with the CPU's instructions.
    int encryptFused(unsigned char* out, const unsigned char* in, int length);

    // The inner cipher's key expanded for the CPU's AES instructions; null
    // where they are missing or no key was given.
    std::unique_ptr<AesNiCounterMode> m_fused;
    // Drops the keystream made ahead: the counter words or the key changed.
    void discardKeystream();

    // The keystream of blocks [m_keystreamFirst, m_keystreamFirst +
    // m_keystreamReady), block b at position (b - m_keystreamFirst) XOR
    // m_keystreamOrder; a count outside it needs a refill.
    alignas(16) unsigned char m_keystream[kKeystreamBlocks * kBlockSize] = {};
    unsigned long long m_keystreamFirst = 0;
    int m_keystreamReady = 0;
    int m_keystreamOrder = 0;
};

#pragma once
// AES-128 block encoder: the 16-byte key (zero when made without one) and
// the 16-byte length header. The cipher itself comes from the platform
// subclass. It takes no part in the key exchange: those operations answer
// null, 0 or false and change nothing.
#include "Engine/common/CEncoder.h"

class LUMORA_EXPORT CAESEncoder : public CEncoder {
public:
    static constexpr int kBlockSize = 16;
    static constexpr int kKeySize = 16;
    static constexpr int kHeaderSize = 16;

    CAESEncoder();
    // key: 16 bytes, or null for the zero key.
    explicit CAESEncoder(const unsigned char* key);
    ~CAESEncoder() override;

    int blockSize() override;
    int headerSize() override;
    unsigned char* headerData(unsigned long length) override;

    unsigned char* getEncryptKey() override;
    unsigned char* getEncryptKeyPN() override;
    int getDataInfo(unsigned char* data, int length, unsigned char** payload, int* payloadLength) override;

    char* getPublicKey() override;
    unsigned char* getSignature() override;
    unsigned long long getRS() override;
    void updateClientRandom(unsigned char* data, unsigned int length) override;
    unsigned long long getTK() override;
    unsigned long long getRC() override;
    unsigned char* getDEK() override;
    unsigned int getDEKLength() override;
    void setRS(unsigned long long rs) override;
    void setTK(unsigned long long tk) override;
    void setRC(unsigned long long rc) override;
    void setDEK(unsigned char* key, int length) override;
    bool decryptDEK(unsigned char* data, int length) override;

    // Writes the length header (big-endian length, then 12 zero bytes).
    static void WriteLengthHeader(unsigned char header[kHeaderSize], unsigned long length);
    // Reads a decrypted buffer's length header as getDataInfo describes.
    static int ReadLengthHeader(unsigned char* data, int length, unsigned char header[kHeaderSize],
                                unsigned char** payload, int* payloadLength);

protected:
    unsigned char m_key[kKeySize];
    unsigned char m_header[kHeaderSize];
};

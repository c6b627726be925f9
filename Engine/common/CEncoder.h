#pragma once
// The cipher interface of the projector links: one encoder per picture or
// audio channel, per projector for the shared information, and per pen
// channel. Slot order is fixed; every implementation keeps it.
// Encoders have no locks: each owner serialises the use of its encoder.
#include "Base/LumoraExport.h"

class LUMORA_EXPORT CEncoder {
public:
    virtual ~CEncoder();

    // Cipher block size in bytes.
    virtual int blockSize() = 0;
    // Size of the length header put in front of encrypted data (0: none).
    virtual int headerSize() = 0;
    // The length header for a payload length, or null without a header.
    virtual unsigned char* headerData(unsigned long length) = 0;

    // In place; returns the bytes written.
    virtual int encrypt(unsigned char* data, int length) = 0;
    // From the input into the output; returns the bytes written.
    virtual int encrypt(unsigned char* out, unsigned char* in, int length) = 0;
    // In place; the base decrypts nothing and returns 0.
    virtual int decrypt(unsigned char* data, int length);
    virtual int decrypt(unsigned char* out, unsigned char* in, int length) = 0;

    // The process's 8-byte session key and its PN form.
    virtual unsigned char* getEncryptKey() = 0;
    virtual unsigned char* getEncryptKeyPN() = 0;
    // Reads the length header of decrypted data: 0 with the payload and its
    // length, -1 when the header's length does not fit in the data.
    virtual int getDataInfo(unsigned char* data, int length, unsigned char** payload, int* payloadLength) = 0;

    // Key exchange of the counter-mode encoder.
    virtual char* getPublicKey() = 0;
    virtual unsigned char* getSignature() = 0;
    virtual unsigned long long getRS() = 0;
    virtual void updateClientRandom(unsigned char* data, unsigned int length) = 0;
    // Does nothing in every encoder.
    virtual void updateServerRandom(unsigned long long* random, int count);
    virtual unsigned long long getTK() = 0;
    virtual unsigned long long getRC() = 0;
    virtual unsigned char* getDEK() = 0;
    virtual unsigned int getDEKLength() = 0;
    virtual void setRS(unsigned long long rs) = 0;
    virtual void setTK(unsigned long long tk) = 0;
    virtual void setRC(unsigned long long rc) = 0;
    virtual void setDEK(unsigned char* key, int length) = 0;
    virtual bool decryptDEK(unsigned char* data, int length) = 0;
};

#pragma once
// Helpers of the picture-stream framing tests: a recording send callback,
// a set-up record on the documentation range, chunks with owned bytes, and
// AES-128-ECB decryption through OpenSSL for the encrypted golden bytes.
#include <openssl/evp.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPictureControlCommand.h"
#include "Engine/common/Encrypt.h"

namespace framing_test {

using Bytes = std::vector<uint8_t>;

// What the framing handed to the send and frame-size callbacks.
struct Sink {
    std::vector<Bytes> pieces;
    std::vector<unsigned int> frameSizes;
    // The piece (1-based) that fails with failCode; 0: none fails.
    int failAt = 0;
    int failCode = 0;
    int calls = 0;

    static int Send(void* context, unsigned char* data, unsigned int size)
    {
        auto* sink = static_cast<Sink*>(context);
        ++sink->calls;
        if (sink->failAt == sink->calls)
            return sink->failCode;
        sink->pieces.emplace_back(data, data + size);
        return 0;
    }
    static int FrameSize(void* context, unsigned int size)
    {
        static_cast<Sink*>(context)->frameSizes.push_back(size);
        return 0;
    }
    Bytes all() const
    {
        Bytes out;
        for (const Bytes& piece : pieces)
            out.insert(out.end(), piece.begin(), piece.end());
        return out;
    }
    void clear()
    {
        pieces.clear();
        frameSizes.clear();
        calls = 0;
    }
};

// A record for 192.0.2.10 with the given encryption type.
inline _PCONSETUP_PARAM Record(int encryptType)
{
    _PCONSETUP_PARAM param;
    param.Clear();
    param.address = CIPAddress("192.0.2.10", 0);
    param.nEncryptType = encryptType;
    return param;
}

// A chunk that owns a copy of the bytes.
inline CEncodeChunk* Chunk(int type, tagRECT rect, const Bytes& data, int bpp = 32, bool older = false,
                           int encodeTime = 0)
{
    auto* chunk = new CEncodeChunk;
    chunk->SetEncodeType(type);
    chunk->SetRect(rect);
    chunk->SetBpp(bpp);
    auto* buffer = new unsigned char[data.size() + 1];
    if (!data.empty())
        std::memcpy(buffer, data.data(), data.size());
    chunk->SetBuffer(buffer);
    chunk->SetOwnsBuffer(true);
    chunk->SetBufferSize(static_cast<int>(data.size()));
    chunk->SetEncodeSize(static_cast<unsigned int>(data.size()));
    chunk->SetVolm2HoxeIncluding(older);
    chunk->SetEncodeTime(encodeTime);
    return chunk;
}

// The session's AES key of type 1: the PN key written twice.
inline Bytes SessionAesKey()
{
    Encrypt::initEncrypt();
    unsigned char pn[Encrypt::kKeySize];
    Encrypt::copyPNKey(pn);
    Bytes key(pn, pn + Encrypt::kKeySize);
    key.insert(key.end(), pn, pn + Encrypt::kKeySize);
    return key;
}

inline Bytes EcbDecrypt(const Bytes& key, const uint8_t* data, size_t size)
{
    Bytes out(size);
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
    int written = 0;
    EVP_DecryptUpdate(ctx.get(), out.data(), &written, data, static_cast<int>(size));
    out.resize(static_cast<size_t>(written));
    return out;
}

} // namespace framing_test

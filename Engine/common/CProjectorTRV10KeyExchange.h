#pragma once
// The counter-mode key exchange values a multi-user projector keeps for its
// session: RC, RS and TK taken from the counter-mode encoder when the
// projector's client random arrives, and the 128-byte data-encryption key
// once the projector's key block is decrypted. The picture, audio and pen
// channels read them when they are set up.
//
// The session client writes the values while the session starts; the
// channels and the pen client read them later, from other threads: the
// three words are atomics, the DEK is written before any channel is set up.
//
// The encoder is the network projector's counter-mode encoder, passed in on
// every call because the projector replaces it; null means there is none.
#include <atomic>
#include <cstdint>

#include "Base/LumoraExport.h"

class CEncoder;

class LUMORA_EXPORT CProjectorTRV10KeyExchange {
public:
    static constexpr int kDEKSize = 128;

    // Without an encoder nothing; else hands the client random to the encoder
    // and caches its RC, RS and TK.
    void UpdateClientRandom(CEncoder* encoder, unsigned char* data, unsigned int length);
    // The encoder's public key text and 32-byte signature; null without one.
    static const char* GetPublicKey(CEncoder* encoder);
    static const unsigned char* GetSignature(CEncoder* encoder);
    uint64_t GetRC() const { return m_rc.load(); }
    uint64_t GetRS() const { return m_rs.load(); }
    uint64_t GetTK() const { return m_tk.load(); }
    // False without an encoder or when the encoder cannot decrypt the block;
    // on success the encoder's 128 DEK bytes are cached.
    bool UpdateDEK(CEncoder* encoder, unsigned char* data, int length);
    // The cached DEK bytes; null without an encoder.
    const unsigned char* GetDEK(CEncoder* encoder) const { return encoder ? m_dek : nullptr; }

private:
    std::atomic<uint64_t> m_rc{0};
    std::atomic<uint64_t> m_rs{0};
    std::atomic<uint64_t> m_tk{0};
    unsigned char m_dek[kDEKSize] = {};
};

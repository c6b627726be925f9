// What the projector's key-exchange blocks decrypt to: with the RSA step
// replaced by a copy, arbitrary plaintexts reach the client-random and DEK
// handling of one counter-mode encoder. The first input byte chooses the
// path; the DEK must stay within its 128 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

namespace {

// Decryption that hands the data back as its own plaintext.
class CopyingProvider : public session_crypto::CryptoProvider {
public:
    int rsaOaepDecrypt(EVP_PKEY* key, const unsigned char* data, size_t length, unsigned char* plaintext,
                       size_t capacity) override
    {
        if (!key || !data || length == 0 || length > capacity)
            return -1;
        std::memcpy(plaintext, data, length);
        return static_cast<int>(length);
    }
};

CEncoderAESZKCTR_Mac& Encoder()
{
    static CopyingProvider provider;
    static CEncoderAESZKCTR_Mac* encoder = [] {
        session_crypto::InstallCryptoProviderForTesting(&provider);
        return new CEncoderAESZKCTR_Mac(1, nullptr, 0);
    }();
    return *encoder;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CEncoderAESZKCTR_Mac& encoder = Encoder();
    if (size == 0)
        return 0;
    std::vector<unsigned char> block(data + 1, data + size);
    const int length = static_cast<int>(block.size());
    if (data[0] & 1) {
        const unsigned int before = encoder.getDEKLength();
        const bool taken = encoder.decryptDEK(block.empty() ? nullptr : block.data(), length);
        if (encoder.getDEKLength() > 128 || (!taken && encoder.getDEKLength() != before))
            std::abort();
        if (taken && (length < 132 || encoder.getDEKLength() != static_cast<unsigned int>(block[0] | (block[1] << 8))))
            std::abort();
        // Keying a channel from it works like the session does.
        encoder.setDEK(encoder.getDEK(), static_cast<int>(encoder.getDEKLength()));
    } else {
        encoder.updateClientRandom(block.empty() ? nullptr : block.data(), static_cast<unsigned int>(length));
    }
    unsigned char sample[32] = {};
    encoder.encrypt(sample, static_cast<int>(sizeof sample));
    return 0;
}

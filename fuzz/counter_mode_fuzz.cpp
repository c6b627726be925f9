// The counter mode over arbitrary lengths: bytes 0-1 give a length (up to
// the rest of the input), the rest is data. Output and input buffers carry
// guard bytes that must stay untouched, and a second encoder in step must
// give the data back.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/Mac/CommonMac/CEncoderAESZKCTR_Mac.h"
#include "Engine/Mac/CommonMac/SessionCryptoProvider.h"

namespace {

// No key pair: the data channels never use one, and generating one per
// encoder would only slow the run.
class NoKeyProvider : public session_crypto::CryptoProvider {
public:
    EVP_PKEY* generateRsaKey(unsigned int) override { return nullptr; }
};

CEncoderAESZKCTR_Mac* MakeEncoder()
{
    static NoKeyProvider provider;
    session_crypto::InstallCryptoProviderForTesting(&provider);
    auto* encoder = new CEncoderAESZKCTR_Mac(0x0123456789ABCDEFULL, nullptr, 0);
    session_crypto::InstallCryptoProviderForTesting(nullptr);
    unsigned char dek[128];
    for (int i = 0; i < 128; ++i)
        dek[i] = static_cast<unsigned char>(i * 31 + 7);
    encoder->setRC(0x1111);
    encoder->setRS(0x2222);
    encoder->setDEK(dek, 128);
    return encoder;
}

constexpr size_t kGuard = 32;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CEncoderAESZKCTR_Mac* sender = MakeEncoder();
    static CEncoderAESZKCTR_Mac* receiver = MakeEncoder();
    if (size < 2)
        return 0;
    const size_t available = size - 2;
    const size_t length = std::min<size_t>((data[0] | (data[1] << 8)), available);
    const uint8_t* payload = data + 2;

    std::vector<unsigned char> in(length + kGuard, 0xC3);
    std::memcpy(in.data(), payload, length);
    std::vector<unsigned char> out(length + kGuard, 0x3C);
    const int done = sender->encrypt(out.data(), in.data(), static_cast<int>(length));
    if (done != static_cast<int>(length))
        std::abort();
    for (size_t i = length; i < length + kGuard; ++i)
        if (in[i] != 0xC3 || out[i] != 0x3C)
            std::abort();
    if (length == 0)
        return 0;
    if (receiver->decrypt(out.data(), static_cast<int>(length)) != static_cast<int>(length))
        std::abort();
    if (std::memcmp(out.data(), payload, length) != 0 || out[length] != 0x3C)
        std::abort();
    return 0;
}

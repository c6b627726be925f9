// The length header of decrypted share information (delivery blocks and
// thumbnails of other users). Byte 0 picks the road: the rest is either the
// plaintext a projector would have encrypted (header included, so the header
// read after decryption is the input's own), or ciphertext as received. The
// payload handed back must lie inside the decrypted bytes, and a header the
// sender wrote must give the sender's payload back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/common/CEncoder.h"
#include "Engine/common/CProjectorTRV10ShareCipher.h"
#include "Engine/common/Encrypt.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

std::unique_ptr<CEncoder> MakeEncoder()
{
    const unsigned char key[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
    return std::unique_ptr<CEncoder>(Encrypt::createAESEncoder(key));
}

// Decrypts `bytes` in place and checks where the payload points.
int Decrypt(CEncoder& encoder, std::vector<unsigned char>& bytes, unsigned char** payload, int* payloadLength)
{
    *payload = nullptr;
    *payloadLength = -1;
    const int result = CProjectorTRV10ShareCipher::DecryptData(&encoder, bytes.data(),
                                                               static_cast<unsigned int>(bytes.size()), payload,
                                                               payloadLength);
    if (result == 0) {
        Check(*payload != nullptr && *payloadLength >= 0);
        Check(*payload >= bytes.data() && *payload + *payloadLength <= bytes.data() + bytes.size());
    }
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::unique_ptr<CEncoder> encoder = MakeEncoder();
    if (size < 1 || size > 65536)
        return 0;
    const uint8_t road = data[0] % 3;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    unsigned char* payload = nullptr;
    int payloadLength = -1;

    if (road == 0) {
        // Plaintext with its own header, padded to whole blocks and encrypted
        // as the projector does before sending.
        const size_t block = static_cast<size_t>(encoder->blockSize());
        std::vector<unsigned char> bytes(body, body + length);
        bytes.resize((length + block - 1) / block * block, 0);
        if (!bytes.empty())
            Check(encoder->encrypt(bytes.data(), static_cast<int>(bytes.size())) == static_cast<int>(bytes.size()));
        Decrypt(*encoder, bytes, &payload, &payloadLength);
    } else if (road == 1) {
        // Received bytes as they are.
        std::vector<unsigned char> bytes(body, body + length);
        Decrypt(*encoder, bytes, &payload, &payloadLength);
    } else {
        // The sender's road: whatever it encrypts comes back unchanged.
        std::vector<unsigned char> out(length + 64, 0);
        unsigned char* target = out.data();
        unsigned int written = 0;
        std::vector<unsigned char> plain(body, body + length);
        Check(CProjectorTRV10ShareCipher::EncryptData(encoder.get(), plain.data(), static_cast<unsigned int>(length),
                                                      &target, static_cast<unsigned int>(out.size()), &written) == 0);
        out.resize(written);
        Check(Decrypt(*encoder, out, &payload, &payloadLength) == 0);
        Check(static_cast<size_t>(payloadLength) == length);
        Check(length == 0 || std::memcmp(payload, body, length) == 0);
    }
    return 0;
}

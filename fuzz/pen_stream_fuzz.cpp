// The pen forwarding stream over arbitrary bytes: framing, kinds and
// decryption, for each encryption type, with the bytes cut at points the
// input chooses and a time-out between the pieces.
//
// Input: byte 0 picks the encryption type (0, 1 or 3), byte 1 the number of
// cuts (up to 15), then two bytes per cut offset, then the stream.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <vector>

#include "Forward_Coordinates_via_Network/CFCNClient.h"
#include "Forward_Coordinates_via_Network/IFCNTranslater.h"
#include "SessionCryptoProvider.h"

namespace {

// The counter-mode encoder's key pair is not needed to decrypt: skip it.
class NoKeyProvider final : public session_crypto::CryptoProvider {
public:
    EVP_PKEY* generateRsaKey(unsigned int) override { return nullptr; }
};

class CountingTranslater final : public IFCNTranslater {
public:
    void OnEvent(tag_PEN_INFO info) override
    {
        ++events;
        if (info.nProjectorID != 7 || (info.llPenKey >> 16) != 7)
            std::abort();
    }
    void OnPenEvent(tag_PEN_INFO) override {}
    void OnTouchEvent(_TOUCHPANEL_INFO) override {}
    int events = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static NoKeyProvider provider;
    session_crypto::InstallCryptoProviderForTesting(&provider);
    if (size < 2)
        return 0;
    const int types[3] = {0, 1, 3};
    const int type = types[data[0] % 3];
    size_t cutCount = data[1] % 16;
    size_t at = 2;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount && at + 1 < size; ++i, at += 2)
        cuts.push_back(static_cast<size_t>(data[at] | (data[at + 1] << 8)));
    const uint8_t* stream = data + at;
    const size_t streamSize = size - at;
    std::vector<size_t> bounds;
    for (size_t cut : cuts)
        if (streamSize > 0)
            bounds.push_back(cut % streamSize);
    std::sort(bounds.begin(), bounds.end());
    bounds.push_back(streamSize);

    size_t offset = 0;
    size_t boundIndex = 0;
    bool timeoutDue = false;
    long reads = 0;
    auto source = [&](char* buffer, int length, int* error) -> int {
        if (++reads > 100000)
            std::abort(); // the loop must end once the stream has
        if (timeoutDue) {
            timeoutDue = false;
            *error = EAGAIN;
            return -1;
        }
        while (boundIndex < bounds.size() && offset >= bounds[boundIndex])
            ++boundIndex;
        if (offset >= streamSize || boundIndex >= bounds.size())
            return 0;
        const size_t count = std::min(bounds[boundIndex] - offset, static_cast<size_t>(length));
        std::memcpy(buffer, stream + offset, count);
        offset += count;
        if (offset == bounds[boundIndex])
            timeoutDue = true;
        return static_cast<int>(count);
    };

    CountingTranslater translater;
    CFCNClient client;
    CIPAddress address("127.0.0.1", 0);
    unsigned char key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    unsigned char dek[16] = {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
    client.SetFCNProjectorMaxPos(1280, 800);
    client.Init(7, address, address, 3621, type, key, &translater, false, 0, false, 0, 0, 0, 0, 1, 2, dek);
    const int code = client.RunOverSourceForTesting(source);
    if (code != 0 && code != -406 && code != -2)
        std::abort();
    const CFCNClient::PacketSizes sizes = CFCNClient::SizesForEncryption(type);
    if (translater.events > static_cast<int>(streamSize) / sizes.pen)
        std::abort();
    return 0;
}

// Control messages from the dongle: any byte stream must be framed and
// analysed without reading past what arrived, and whatever the receive side
// stored must be readable again.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Engine/common/CMartenDongle.h"
#include "Engine/common/MartenDongleStream.h"

namespace {

// A dongle that answers the link's requests at once, so every handler runs
// as it does after start-up.
class FuzzDongle final : public CMartenDongle {
public:
    bool FindDevice(_MARTEN_INFO*) override { return true; }
    int ConnectCtrlDevice() override { return 0; }
    int DisconnectCtrlDevice() override { return 0; }
    int StartRecvCtrlDeviceProcessing() override { return 0; }
    int EndRecvCtrlDeviceProcessing() override { return 0; }
    // The comma operator reports 128 bytes as written through the pointer and returns 1.
    int GetSendResult(int* written) override { return *written = 128, 1; }
    int ConnectImagePconDevice() override { return 0; }
    int DisconnectImagePconDevice() override { return 0; }
    // Reports the data plus 12 more bytes as sent, 12 being the size of the header that replies
    // below carry before their body.
    int SendImagePconDevice(char*, int, char*, int dataLength) override { return 12 + dataLength; }

    // Answers synchronously: each request id that matches a pair's first value gets a 128-byte
    // reply, with the paired id at offset 4, a length of 16 at offset 8 and a 16-byte body from
    // offset 12. The reply is analysed before Send returns, as if the device had answered.
    int Send(dongle_ctrl_command* message, unsigned long) override
    {
        uint8_t reply[128] = {1, 0, 0, 0};
        // Pairs of request id and reply id; for example request 15 gets reply 16, whose body
        // echoes the first 4 payload bytes.
        const uint32_t answers[][2] = {{1, 2}, {7, 8}, {9, 10}, {11, 12}, {15, 16}, {17, 18}, {21, 22}};
        for (const auto& pair : answers) {
            if (message->commandId != pair[0])
                continue;
            const uint32_t id = pair[1];
            const uint32_t length = 16;
            std::memcpy(reply + 4, &id, 4);
            std::memcpy(reply + 8, &length, 4);
            // The body is cleared for each reply, so one reply's body never carries into the next.
            std::memset(reply + 12, 0, sizeof reply - 12);
            if (id == 2)
                std::memcpy(reply + 12, "FUZZ0001FUZZ0002", 16);
            else if (id == 16 || id == 18)
                std::memcpy(reply + 12, message->payload, 4); // the kind asked for
            AnalysisRecvCtrlDeviceData(reinterpret_cast<char*>(reply), sizeof reply);
        }
        return 0;
    }
};

// These callbacks ignore pairing and error notifications, so handlers can call them without
// effects.
int IgnorePairing(void*, int, void*, int, dongle_ctrl_command_dongle_info*) { return 0; }
int IgnoreError(void*, int, void*, int) { return 0; }

CMartenDongle& Link()
{
    // Built once and never freed, so every input runs against the same link; it is registered as
    // the instance before Initialize runs, and any failure there aborts.
    static FuzzDongle* link = [] {
        auto* made = new FuzzDongle;
        CMartenDongle::instance = made;
        // Static, so the context pointer stays valid for the life of the link.
        static int context;
        if (made->Initialize(false, nullptr, IgnorePairing, &context, IgnoreError, &context, nullptr, nullptr) != 0)
            std::abort();
        return made;
    }();
    return *link;
}

void Drain(CMartenDongle& link)
{
    char buffer[8192];
    // Capped at 100 reads, so a receive side that keeps reporting data cannot stall the run.
    for (int i = 0; i < 100 && link.SelectVaskRecv() == 2; ++i) {
        const int count = link.RecvVaskCmd(buffer, sizeof buffer);
        // A count above the buffer would mean the read claimed more than it could hold.
        if (count > static_cast<int>(sizeof buffer))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CMartenDongle& link = Link();
    // Each input gets a fresh receive ring, so messages left by the last input do not carry over.
    if (link.ConnectVask(true) != 0) // a fresh receive ring
        std::abort();

    // As one message handed over by a device kind.
    std::vector<char> copy(data, data + size);
    link.AnalysisRecvCtrlDeviceData(copy.data(), static_cast<int>(copy.size()));
    Drain(link);

    // As a TCP stream from the simulator, in reads of varying length.
    MartenDongleStreamFramer framer;
    size_t offset = 0;
    // The first read is 1 to 97 bytes; after that, step becomes step*7%4099+1, giving read sizes
    // from 1 to 4099, for example 10, 71, 498, 3487.
    size_t step = size ? data[0] % 97 + 1 : 1;
    for (int reads = 0; offset < size && reads < 100000; ++reads) {
        // When the framer has no room left and no message frees any, count is 0 and the stream
        // stops.
        const size_t count = std::min({step, size - offset, framer.WriteRoom()});
        if (count == 0)
            break;
        std::memcpy(framer.WriteSpace(), data + offset, count);
        framer.Commit(count);
        offset += count;
        step = step * 7 % 4099 + 1;
        const uint8_t* message = nullptr;
        size_t length = 0;
        MartenDongleStreamFramer::Status status;
        while ((status = framer.Next(message, length)) == MartenDongleStreamFramer::Status::Message) {
            // Every framed message must lie between the 12-byte header and 4096 bytes.
            if (length < 12 || length > 4096)
                std::abort();
            // The message is copied to exactly its length, so reads past it are caught, and
            // consumed only after it was analysed.
            std::vector<char> whole(message, message + length);
            link.AnalysisRecvCtrlDeviceData(whole.data(), static_cast<int>(whole.size()));
            framer.Consume();
            Drain(link);
        }
        if (status == MartenDongleStreamFramer::Status::Error)
            break;
    }
    return 0;
}

// The control channel's receive operation over a byte stream cut at
// fuzzer-chosen points: the messages the analysis is handed must be exactly
// those framed in the stream up to its first oversized header.
//
// Input: byte 0 holds the number of cut sizes (low 4 bits), the next bytes
// the sizes (1 to 256 each), the rest is the stream. The stream goes through
// a socket pair, one piece at a time, and the receive operation runs until
// nothing more is readable after each piece.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Platform/Clock/Clock.h"

namespace {

class CountingClient : public CVaskProjectionClientTRV10 {
public:
    int AnalyzeVaskData(unsigned char* data, int length, bool) override
    {
        ++messages;
        if (length < 20 || length > kReceiveBufferSize)
            std::abort();
        const uint32_t payload = data[16] | data[17] << 8 | data[18] << 16 | static_cast<uint32_t>(data[19]) << 24;
        if (payload + 20 != static_cast<uint32_t>(length))
            std::abort();
        return length;
    }
    int messages = 0;
};

// Messages framed in the stream before its first oversized header.
int FramedMessages(const uint8_t* stream, size_t size)
{
    int count = 0;
    size_t position = 0;
    while (size - position >= 20) {
        const uint8_t* header = stream + position;
        const uint32_t payload =
            header[16] | header[17] << 8 | header[18] << 16 | static_cast<uint32_t>(header[19]) << 24;
        if (payload > 8172 || size - position - 20 < payload)
            break;
        ++count;
        position += 20 + payload;
    }
    return count;
}

CountingClient& Client()
{
    static CountingClient* client = [] {
        // Sleeps of the close path pass at once. The clock is never
        // destroyed: the client's threads read it until the process ends.
        lumora::platform::InstallClockForTesting(new lumora::platform::ManualClock);
        auto* made = new CountingClient();
        made->Initialize();
        made->SetConnectFlag(true, false);
        return made;
    }();
    return *client;
}

// Receives until nothing is readable; false once a call failed.
bool Drain(CountingClient& client, int fd, size_t bound)
{
    for (size_t i = 0; i < bound; ++i) {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 0) <= 0)
            return true;
        if (client.ReceiveVaskData() < 0)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t cutCount = data[0] & 0x0F;
    if (size < 1 + cutCount)
        return 0;
    std::vector<size_t> cuts;
    for (size_t i = 0; i < cutCount; ++i)
        cuts.push_back(static_cast<size_t>(data[1 + i]) + 1);
    const uint8_t* stream = data + 1 + cutCount;
    const size_t streamSize = std::min<size_t>(size - 1 - cutCount, 64 * 1024);

    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    CountingClient& client = Client();
    client.messages = 0;
    client.AssignVaskSocket(pair[0]);

    bool failed = false;
    size_t position = 0;
    for (size_t piece = 0; position < streamSize && !failed; ++piece) {
        size_t length = cuts.empty() ? streamSize - position : cuts[piece % cuts.size()];
        length = std::min({length, streamSize - position, size_t{4096}});
        if (write(pair[1], stream + position, length) != static_cast<ssize_t>(length))
            break;
        position += length;
        failed = !Drain(client, pair[0], length + 8);
    }
    close(pair[1]);
    if (!failed)
        Drain(client, pair[0], 8);

    if (client.messages != FramedMessages(stream, streamSize))
        std::abort();
    client.CloseVaskSocket();
    return 0;
}

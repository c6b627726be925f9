// The common analysis of the session client over arbitrary messages: byte 0
// picks the connect status (4 lets the connect reply through), the rest is
// the message. The client is disconnecting, so no data channel is opened,
// and it has no keep-alive object, so the connect reply stops before the
// keep-alive start.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "ClientStatusPath.h"
#include "RecordingSessionOwners.h"

namespace {

class FuzzClient : public CVaskProjectionClientTRV10 {
public:
    int CallbackMessage(int code, void* data, int size) override
    {
        ISessionProjector* projector = GetProjector();
        return projector ? projector->CallbackMessage(code, data, size) : -1;
    }
    int Common(unsigned char* data, int length)
    {
        return CVaskProjectionClientNetwork::AnalyzeVaskData(data, length, false);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    lumora::test::RecordingSessionManager manager;
    lumora::test::RecordingSessionProjector projector;
    projector.manager = &manager;
    projector.allowFCN = (data[0] & 0x10) != 0;
    projector.dynamicResolution = (data[0] & 0x20) != 0;
    projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
    projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
    FuzzClient client;
    client.SetProjector(&projector, &manager);
    client.SetDisconnectFlag(1);
    lumora::test::PlaceConnectStatus(client, (data[0] & 1) ? VaskClientStatus::Connecting : VaskClientStatus::Sending);
    std::vector<unsigned char> message(data + 1, data + size);
    client.Common(message.data(), static_cast<int>(message.size()));
    return 0;
}

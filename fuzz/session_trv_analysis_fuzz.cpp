// The older generation's receive analysis over arbitrary messages: byte 0
// picks the connect status and the projector's options, the rest is the
// message. The client is disconnecting and has no keep-alive object, so a
// connect reply stops before the keep-alive start, and its picture channels
// "open" without the network.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ConnectSequenceTestSupport.h"
#include "ClientStatusPath.h"
#include "Engine/common/CVaskProjectionClientTRV.h"

namespace {

class FuzzClient : public CVaskProjectionClientTRV {
protected:
    int OpenPictureControl(bool) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    lumora::test::CallLog log;
    lumora::test::ConnectManager manager(log, true);
    lumora::test::ConnectProjectorDouble projector(log);
    projector.manager = &manager;
    projector.allowFCN = (data[0] & 0x10) != 0;
    projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
    projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
    FuzzClient client;
    client.SetProjector(&projector, &manager);
    client.SetDisconnectFlag(1);
    lumora::test::PlaceConnectStatus(client, (data[0] & 1) ? VaskClientStatus::Connecting : VaskClientStatus::Sending);
    std::vector<unsigned char> message(data + 1, data + size);
    client.AnalyzeVaskData(message.data(), static_cast<int>(message.size()), (data[0] & 2) != 0);
    return 0;
}

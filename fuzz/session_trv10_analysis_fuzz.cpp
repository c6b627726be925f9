// The multi-user client's receive analysis over arbitrary messages. Byte 0
// picks the situation: bit 0 the connect status (4, else 7), bit 1 the
// master projector, bit 2 counter-mode encryption, bit 3 a datagram, bit 4
// no user list; the rest is the message. The client is disconnecting, so no
// data channel is opened, and it has no keep-alive object.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "ClientStatusPath.h"
#include "MultiUserSessionOwners.h"

namespace {

class FuzzClient : public CVaskProjectionClientTRV10 {
protected:
    int OpenPictureControl(bool) override { return 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    lumora::test::CallLog log;
    lumora::test::RecordingSessionController controller;
    lumora::test::MultiUserManager manager(log);
    lumora::test::MultiUserProjector projector(log);
    manager.controller = &controller;
    projector.manager = &manager;
    projector.master = (data[0] & 2) != 0;
    projector.encryptType = (data[0] & 4) ? 3 : 0;
    manager.hasUserList = (data[0] & 0x10) == 0;
    projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
    projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    manager.users.SetUserInfoMySelf(CUserInfo(own));
    FuzzClient client;
    client.SetProjector(&projector, &manager);
    client.SetDisconnectFlag(1);
    lumora::test::PlaceConnectStatus(client, (data[0] & 1) ? VaskClientStatus::Connecting : VaskClientStatus::Sending);
    std::vector<unsigned char> message(data + 1, data + size);
    client.AnalyzeVaskData(message.data(), static_cast<int>(message.size()), (data[0] & 8) != 0);
    return 0;
}

// The multi-user session client's analysis of the projector's WebRTC
// signalling (292, 294, 296) and projector-log messages (290, 291), followed
// by the manager's session step that turns a 292 into an offer. Byte 0 picks
// the message id and whether the header's length word is taken from the
// input (so bodies can be shorter or longer than announced); the rest is the
// body. Nothing is connected: every send fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "ClientStatusPath.h"
#include "WebRTCSessionDoubles.h"

namespace {

constexpr uint32_t kIds[] = {290, 291, 292, 294, 296, 272, 289, 293};

void Put32(std::vector<unsigned char>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 16384)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    size_t bodySize = size - 1;
    uint32_t announced = static_cast<uint32_t>(bodySize);
    if ((selector & 0x10) && bodySize >= 4) {
        std::memcpy(&announced, body, 4);
        body += 4;
        bodySize -= 4;
    }
    std::vector<unsigned char> message = {'T', 'Q', 'L', 'S', '0', '1', '0', '0', 192, 0, 2, 20};
    Put32(message, kIds[selector & 7]);
    Put32(message, announced);
    message.insert(message.end(), body, body + bodySize);

    lumora::test::CallLog log;
    lumora::test::ScriptedWebRTCWrapper wrapper;
    wrapper.startResult = (selector & 0x20) ? -1 : 0;
    lumora::test::WebRTCController controller;
    controller.wrapper = &wrapper;
    lumora::test::WebRTCManager manager(log);
    manager.controller = &controller;
    lumora::test::WebRTCProjector projector(log);
    projector.manager = &manager;
    projector.record.m_cLocalIPAddr.SetAddr("192.0.2.10");
    projector.record.m_cProjectorIPAddr.SetAddr("192.0.2.20");
    VASK_USER_ID own;
    own.name = L"me";
    own.uniqueID = 0x1234;
    manager.users.SetUserInfoMySelf(CUserInfo(own));
    Capability block;
    block.addRectEncodingInfo(0xFE, 0x01, 1, 1, 1, 1, 1, 1, 1920, 1080, 0, 0);
    CapabilityList capabilities;
    capabilities.add(&block);

    CVaskProjectionClientTRV10 client;
    client.SetProjector(&projector, &manager);
    client.ConnectProjector(static_cast<ISessionDisplay*>(nullptr), nullptr, &capabilities, false, 0, nullptr);
    // The server reads the projector's messages once the session is accepted.
    lumora::test::PlaceConnectStatus(client, VaskClientStatus::Connected);
    client.SetDisconnectFlag((selector & 0x40) ? 1 : 0);
    client.AnalyzeVaskData(message.data(), static_cast<int>(message.size()), (selector & 0x80) != 0);
    manager.SendWebRTCCmd(client);
    return 0;
}

#pragma once
// Helpers shared by the tests of command messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CIPAddress.h"
#include "support/Hex.h"

namespace command_test {

using Bytes = std::vector<uint8_t>;

// The message's bytes through the two-call serialisation.
inline Bytes Serialise(CEasyCommand& command)
{
    int length = 0;
    command.GetCreateCmdData(nullptr, &length);
    Bytes out(static_cast<size_t>(length));
    EXPECT_TRUE(command.GetCreateCmdData(out.data(), &length));
    return out;
}

inline std::unique_ptr<CEasyCommand> Parse(const Bytes& bytes)
{
    return std::unique_ptr<CEasyCommand>(
        CEasyCommand::ParseReceivedCommand(bytes.data(), static_cast<int>(bytes.size())));
}

// An IPv4 address as it lies in network byte order.
inline uint32_t Network(const char* dotted)
{
    CIPAddress address(dotted, 0);
    return address.GetAddrN32();
}

// Hex digits without separators, as the peer codec reads and writes them.
inline std::string CompactHex(const Bytes& bytes)
{
    std::string out = lumora::test::ToHex(bytes);
    out.erase(std::remove(out.begin(), out.end(), ' '), out.end());
    return out;
}

// A multi-PC connect request with every field set: encryption type 3, the
// 8-byte value 01..08, mask 255.255.255.0, router 192.168.1.1, mode 2, 15 s,
// options 0x0B, 1280 x 800, 24 bits per pixel, audio on at 44.1 kHz 16-bit stereo.
inline _REQCONNECT_PARAM FullConnect()
{
    static const uint8_t kValue8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    _REQCONNECT_PARAM p;
    p.encryption = true;
    p.encryptionType3 = true;
    p.value8 = kValue8;
    p.subnetMask = Network("255.255.255.0");
    p.routerAddress = Network("192.168.1.1");
    p.mode = 2;
    p.keepAliveMs = 15000;
    p.options = VASK_CONNECT_OPTION_PAUSE_RESUME | VASK_CONNECT_OPTION_AUDIO | VASK_CONNECT_OPTION_PIC_CON_AUTH;
    p.width = 1280;
    p.height = 800;
    p.bitsPerPixel = 24;
    p.audioOn = 1;
    p.audioFormat = VaskAudioFormat(44100, true, true);
    return p;
}

} // namespace command_test

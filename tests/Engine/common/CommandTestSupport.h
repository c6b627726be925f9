#pragma once
// Helpers shared by the tests of command messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "CEasyCommand.h"
#include "CIPAddress.h"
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

} // namespace command_test

#pragma once
// How tests hand bytes (network names, pass phrases) to the NetworkManager
// mock (tests/peers/networkmanager_mock.py) on its command line.
#include <cstdio>
#include <string>

namespace lumora::test {

// Lower-case hex digits, or "-" for no bytes.
inline std::string MockArgument(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", c);
        text += digits;
    }
    return text.empty() ? "-" : text;
}

} // namespace lumora::test

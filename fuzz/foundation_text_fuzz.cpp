// Peer text reaches the engine as UTF-16LE and UTF-32LE bytes, addresses as
// text or socket addresses: every conversion must stay inside its buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"

namespace {

// Conversions may write at most 1020 bytes, so every byte from 1020 up to the buffer's 1040 must
// keep the guard value.
constexpr unsigned int kOutputLimit = 1020;
constexpr uint8_t kGuard = 0xA5;

void CheckGuard(const std::vector<uint8_t>& buffer, size_t from)
{
    for (size_t i = from; i < buffer.size(); ++i) {
        if (buffer[i] != kGuard)
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t selector = data[0];
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    switch (selector % 5) {
    case 0:
    case 1: {
        const bool fromUtf16 = selector % 5 == 0;
        std::vector<uint8_t> out(1024 + 16, kGuard);
        unsigned int written = 0;
        bool ok = CToolMac::ConvertToEncoding(fromUtf16 ? kCFStringEncodingUTF16LE : kCFStringEncodingUTF32LE,
                                              fromUtf16 ? kCFStringEncodingUTF32LE : kCFStringEncodingUTF16LE,
                                              body, static_cast<unsigned int>(length), out.data(), kOutputLimit,
                                              &written);
        // Success must report between 1 and 1020 bytes.
        if (ok && (written == 0 || written > kOutputLimit))
            abort();
        CheckGuard(out, kOutputLimit);
        break;
    }
    case 2: {
        std::string text(reinterpret_cast<const char*>(body), length);
        // The limit of 1 to 64 comes from the selector's upper part: selector 12 picks this case
        // (12 % 5 == 2) and a limit of 1 + 2 = 3.
        int limit = 1 + selector / 5 % 64;
        // Four spare wchar_t after the limit serve as guard.
        std::vector<uint8_t> wide((static_cast<size_t>(limit) + 4) * sizeof(wchar_t), kGuard);
        CToolMac::MultiByteToWideChar(text.data(), reinterpret_cast<wchar_t*>(wide.data()), limit);
        CheckGuard(wide, static_cast<size_t>(limit) * sizeof(wchar_t));
        break;
    }
    case 3: {
        // Only whole four-byte units are copied; with a four-byte wchar_t the last element stays 0
        // and ends the text.
        std::vector<wchar_t> text(length / 4 + 1, 0);
        std::memcpy(text.data(), body, length / 4 * 4);
        int limit = 1 + selector / 5 % 64;
        std::vector<uint8_t> narrow(static_cast<size_t>(limit) + 8, kGuard);
        CToolMac::WideCharToMultiByte(text.data(), reinterpret_cast<char*>(narrow.data()), limit);
        CheckGuard(narrow, static_cast<size_t>(limit));
        break;
    }
    default: {
        CIPAddress address;
        std::string text(reinterpret_cast<const char*>(body), length);
        address.SetAddr(text.c_str());
        std::vector<uint8_t> raw(body, body + length);
        // At least one byte, so data() points into an allocation even for an empty body.
        raw.resize(std::max<size_t>(raw.size(), 1));
        address.SetAddr(reinterpret_cast<const sockaddr*>(raw.data()), static_cast<unsigned int>(length));
        char u15[16];
        address.GetStringU15(u15);
        char text46[46];
        address.GetString(text46, sizeof text46);
        // Whatever was set, the text form must be shorter than kTextSize.
        if (std::strlen(address.GetString()) >= CIPAddress::kTextSize)
            abort();
        break;
    }
    }
    return 0;
}

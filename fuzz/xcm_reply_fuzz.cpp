// The XCM/QR.net reply check over arbitrary replies arriving on a socket
// pair: the receive step must give 0 exactly when the first 16 bytes (the
// missing ones read as zero) are an accepted reply.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

#include "CXcmQrNet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    if (size > 0 && write(pair[1], data, size) < 0) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    close(pair[1]);
    CXcmQrNet xcm;
    const int result = xcm.SendXCMQRCommandSub_Receive(pair[0]);
    close(pair[0]);

    unsigned char reply[16] = {};
    std::memcpy(reply, data, size < 16 ? size : 16);
    const bool accepted = size > 0 && std::memcmp(reply, "XCM/QR.net", 10) == 0 && reply[10] == 0x10 &&
                          reply[11] == 0x03 && reply[15] == 0 && reply[14] == 0x20;
    if ((result == 0) != accepted || result > 0 || result < -7)
        std::abort();
    return 0;
}

// Search replies from the network: one datagram through the search client's
// parser, and the same bytes as a TCP stream through the search thread's
// read steps.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "Engine/common/CVaskClient.h"
#include "Engine/common/CVaskSearchTcpThread.h"

namespace {

CVaskClient& Client()
{
    static CVaskClient* client = [] {
        auto* made = new CVaskClient();
        CIPAddress own("127.0.0.1", 0);
        CIPAddress mask("255.0.0.0", 0);
        CIPAddress broadcast("127.255.255.255", 0);
        made->SetSvrIPAddr(own, mask, own, broadcast);
        made->SetSearchFlg(true);
        return made;
    }();
    return *client;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CVaskClient& client = Client();
    if (client.GetClientCount() > 64)
        client.ClearClientList();
    std::vector<uint8_t> datagram(data, data + size);
    CIPAddress local("127.0.0.1", 0);
    CIPAddress sender("127.0.0.2", 3620);
    _TRVENGINE_ANALYSIS_SEARCHDATA_OPTION option{};
    client.AnalysisVaskSearchData(local, sender, datagram.data(), static_cast<int>(datagram.size()), &option);

    int pair[2];
    if (size > 65536 || socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return 0;
    if (write(pair[1], data, size) != static_cast<ssize_t>(size)) {
        close(pair[0]);
        close(pair[1]);
        return 0;
    }
    shutdown(pair[1], SHUT_WR);
    CVaskSearchTcpThread reader(&client);
    // Each step takes at least one byte or ends the stream.
    for (size_t step = 0; step <= size + 1; ++step) {
        if (reader.ReceiveVaskData(pair[0]) < 0)
            break;
    }
    close(pair[0]);
    close(pair[1]);
    return 0;
}

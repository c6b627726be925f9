// Replies merged into the found-projector list: the input is a run of
// messages, each a 16-bit little-endian length and that many bytes, handed to
// a new search manager as received datagrams; the list is then merged, each
// record copied into the engine record and asked for a connection.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/common/CNetworkAdapterInfoW.h"
#include "Engine/common/CVaskSearchManager.h"
#include "Platform/Network/NameResolver.h"
#include "Engine/common/TRVEngineSearchRetInfo.h"

namespace {

class FuzzSearchManager : public CVaskSearchManager {
public:
    FuzzSearchManager()
    {
        SetMode(3, 0);
        InitSearch(3620);
        CNetworkAdapterInfoW nic;
        nic.m_cIPAddr.SetAddr("127.0.0.1");
        nic.m_cSubnetMask.SetAddr("255.0.0.0");
        nic.m_cBloadcastAddr.SetAddr("127.255.255.255");
        SetNetworkInfo(&nic, nullptr);
        m_cVaskClient.SetSearchFlg(true);
    }
};

void InstallFakeResolver()
{
    // Names from the input never reach a real resolver.
    static lumora::platform::FakeNameResolver* resolver = [] {
        auto* fake = new lumora::platform::FakeNameResolver();
        lumora::platform::InstallNameResolverForTesting(fake);
        return fake;
    }();
    (void)resolver;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InstallFakeResolver();
    // A manager of its own for every input: what one input leaves in the
    // list must not change how the next one is read.
    FuzzSearchManager manager;
    CIPAddress local("127.0.0.1", 0);
    size_t at = 0;
    for (int message = 0; message < 16 && at + 2 <= size; ++message) {
        const size_t length = data[at] | (static_cast<size_t>(data[at + 1]) << 8);
        at += 2;
        if (length > size - at)
            break;
        std::vector<uint8_t> bytes(data + at, data + at + length);
        at += length;
        CIPAddress sender("127.0.0.2", 3620);
        sender.SetAddr(0x0100007Fu + (static_cast<unsigned>(message % 4) << 24));
        manager.AnalysisVaskSearchData(sender, local, bytes.data(), static_cast<int>(bytes.size()), nullptr);
    }
    manager.UpdateProjectorList(false, true, false, false, true);
    manager.UpdateProjectorList(false, true, true, false, false);
    auto record = std::make_unique<_TRVENGINE_SEARCHPRJ_RETINFO>();
    for (int index = 0; index < manager.GetProjectorInfoCount(); ++index) {
        manager.CopyProjectorInfo(record.get(), index);
        _CProjectorInfo copy;
        const int id = manager.GetProjectorInfo(index)->m_ProjectorID;
        if (manager.SetConnectFlg(id, true, &copy, 3) == 0)
            manager.ResetConnectFlg(id);
    }
    manager.CreateFixedSearchIPList(false);
    return 0;
}

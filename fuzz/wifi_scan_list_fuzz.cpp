// Scan tables come from the air: network names of any bytes and length,
// any signal and security numbers. Several passes of merge, aging, ordering
// and projector-name parsing must keep the list sound for application types
// 0 and 3.
#include <cstdint>
#include <cstring>
#include <string>

#include "CNICManagerMac.h"
#include "Platform/Network/FakeNetworkWorld.h"

namespace {

class QuietOwner final : public INICManagerOwner {
public:
    bool IsCancel() override { return false; }
    bool AddRapidStartPJtoPJList(_ESSID_NAME_RSSI_W* entry, wchar_t* projectorName, CIPAddress&, CIPAddress&,
                                 unsigned char* uniqueInfo, bool, bool) override
    {
        // Touch what the manager hands over, so a bad pointer shows.
        volatile wchar_t sink = entry->m_szESSID[0] + projectorName[0] + uniqueInfo[5];
        (void)sink;
        return true;
    }
    void NotifyUpdateList() override {}
};

// Runs whole scan passes on given tables.
class PassDriver final : public CNICManagerMac {
public:
    void Pass(const ESSIDTable& ap, const ESSIDTable& adhoc, INICManagerOwner* owner)
    {
        AddSSIDListFromESSIDDic(ap, true);
        AddSSIDListFromESSIDDic(adhoc, false);
        ++m_ulEnumCount;
        DeleteOldEssidFromEssidList(3);
        SortEssidList(true);
        ParseSSID(owner, (m_ulEnumCount & 1) != 0);
        SortEssidList(false);
    }
    void Check()
    {
        for (int i = 0; i < GetESSIDCount(); ++i) {
            const _ESSID_NAME_RSSI* entry = GetESSIDInfo(i);
            if (!entry || entry->m_nSSIDLength > 32 || std::strlen(entry->m_szESSID) > 32)
                __builtin_trap();
            _ESSID_NAME_RSSI_W copy;
            GetESSIDInfo(i, &copy);
        }
        _ESSID_NAME_RSSI_W copy;
        for (int n = 0; n < GetValidESSIDCount(); ++n)
            if (!GetValidESSIDInfo(n, &copy))
                __builtin_trap();
    }
};

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    bool More() const { return position < size; }
    uint8_t Byte() { return position < size ? data[position++] : 0; }
    int16_t Short()
    {
        const uint16_t low = Byte();
        return static_cast<int16_t>(low | static_cast<uint16_t>(Byte()) << 8);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static lumora::platform::FakeNetworkWorld world;
    static const bool installed = [] {
        lumora::platform::InstallNetworkWorldForTesting(&world);
        return true;
    }();
    (void)installed;

    QuietOwner owner;
    PassDriver types[2];
    types[0].SetApplicationType(0);
    types[1].SetApplicationType(3);
    types[1].SetDebugQuickModeFlg(size % 2 == 1);
    Reader reader{data, size};
    // Up to 6 passes, each with up to 24 networks: a length byte (names of
    // 0 to 40 bytes), the bytes, the signal, the security number and an
    // ad hoc flag.
    for (int pass = 0; pass < 6 && reader.More(); ++pass) {
        ESSIDTable ap;
        ESSIDTable adhoc;
        const int count = reader.Byte() % 25;
        for (int n = 0; n < count && reader.More(); ++n) {
            const size_t length = reader.Byte() % 41;
            std::string name;
            for (size_t i = 0; i < length; ++i)
                name.push_back(static_cast<char>(reader.Byte()));
            ESSIDEntry entry;
            entry.rssi = reader.Short();
            entry.security = reader.Short();
            (reader.Byte() & 1 ? adhoc : ap).Insert(name, entry);
        }
        for (PassDriver& manager : types) {
            manager.Pass(ap, adhoc, &owner);
            manager.Check();
        }
    }
    return 0;
}

#pragma once
// The Wi-Fi back end of the NIC manager: scans for Wi-Fi networks and keeps
// the result as two tables (infrastructure and ad hoc networks), reports and
// switches the radio's power, names the joined network, joins a network by
// name and leaves it. Made with CreateESSIDService, released with
// ReleaseESSIDService. No locks: only its NIC manager uses it, and the
// network manager serialises the NIC manager's callers.
//
// Network names are byte strings (up to 32 bytes from the air, any byte
// values), never zero-terminated text.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Base/LumoraExport.h"

// A network name: its bytes as broadcast.
using ESSIDName = std::string;

// Security modes, in the radio's numbering.
constexpr int kESSIDSecurityMode_Open = 0;
constexpr int kESSIDSecurityMode_WPA2Personal = 3;

// Results of SetEssid.
constexpr int kESSIDError_Success = 0;
constexpr int kESSIDError_Refused = -100; // the system refused the join (a refused credential or request)
constexpr int kESSIDError_Failed = -1;    // any other failure, also no Wi-Fi interface

// Keys of the two numbers of a table entry.
LUMORA_EXPORT extern const char kESSIDKey_RSSI[];
LUMORA_EXPORT extern const char kESSIDKey_Security[];

// One table entry: the network's signal strength in dBm and its security
// mode, both as the radio reported them.
struct LUMORA_EXPORT ESSIDEntry {
    int rssi = 0;
    int security = 0;

    // The number under kESSIDKey_RSSI or kESSIDKey_Security; nothing for another key.
    std::optional<int> Value(std::string_view key) const;
    bool operator==(const ESSIDEntry&) const = default;
};

// Network name -> entry, in the order the scan met the names (not key
// order), so merges into the network list are reproducible.
class LUMORA_EXPORT ESSIDTable {
public:
    using Row = std::pair<ESSIDName, ESSIDEntry>;

    bool Contains(std::string_view name) const { return Find(name) != nullptr; }
    const ESSIDEntry* Find(std::string_view name) const;
    // Adds the name unless it is there already (the earlier entry stays);
    // true when added.
    bool Insert(const ESSIDName& name, const ESSIDEntry& entry);
    void Clear() { m_rows.clear(); }
    size_t Count() const { return m_rows.size(); }
    bool Empty() const { return m_rows.empty(); }
    const std::vector<Row>& Rows() const { return m_rows; }
    std::vector<Row>::const_iterator begin() const { return m_rows.begin(); }
    std::vector<Row>::const_iterator end() const { return m_rows.end(); }
    bool operator==(const ESSIDTable&) const = default;

private:
    std::vector<Row> m_rows;
};

class LUMORA_EXPORT ESSIDservice {
public:
    ESSIDservice();
    ESSIDservice(const ESSIDservice&) = delete;
    ESSIDservice& operator=(const ESSIDservice&) = delete;

    // Virtual operations in slot order.
    virtual bool Scan() = 0;
    virtual ~ESSIDservice();
    virtual bool IsPower() = 0;
    virtual bool IsEnable() = 0;
    virtual bool IsSupportSetPower() = 0;
    // Switches the radio on for 1, off for any other value.
    virtual bool SetPower(int power) = 0;
    // Scans, then a copy of the ad hoc / infrastructure table; null when the
    // scan gave false.
    virtual std::unique_ptr<ESSIDTable> CreateAdhocEssid() = 0;
    virtual std::unique_ptr<ESSIDTable> CreateAPEssid() = 0;
    // The live tables (not copies): the next scan empties and refills them.
    virtual const ESSIDTable& GetAdhocEssid();
    virtual const ESSIDTable& GetAPEssid();
    virtual bool ContainsAPEssid(const ESSIDName& name);
    virtual bool NeedsScanEssid();
    // The joined network's name; nothing without interface or association.
    virtual std::optional<ESSIDName> CopyCurrentEssid() = 0;
    // Joins a network of the last scan; a kESSIDError_ result. The pass
    // phrase is used for the call only: never kept, never logged.
    virtual int SetEssid(const ESSIDName& name, bool adhoc, int securityMode,
                         std::optional<std::string_view> passPhrase) = 0;
    virtual int Disassociate() = 0;
    virtual int ScanTimes() = 0;
    // Clears m_bNeedsScan (whatever the scan gives), then Scan.
    virtual bool ScanEssid();

protected:
    ESSIDTable m_dicAPEssid;    // infrastructure networks
    ESSIDTable m_dicAdhocEssid; // ad hoc networks
    bool m_bNeedsScan = true;   // no scan made through ScanEssid yet
};

// Always an object; without Wi-Fi it reports nothing (see ESSIDservice_CoreWLAN).
LUMORA_EXPORT ESSIDservice* CreateESSIDService();
// Deletes the service; null is ignored.
LUMORA_EXPORT void ReleaseESSIDService(ESSIDservice* service);

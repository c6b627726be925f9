/*
 * Supplies the shared parts of the Wi-Fi service: keyed lookup on an entry, first-wins name search
 * and insert on a table, accessors over the two scan tables, and the pair that creates the
 * CoreWLAN service and deletes it.
 */
#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice.h"

#include "Engine/Mac/NetworkManager/ESSIDService/ESSIDservice_CoreWLAN.h"

const char kESSIDKey_RSSI[] = "kESSIDKey_RSSI";
const char kESSIDKey_Security[] = "kESSIDKey_Security";

std::optional<int> ESSIDEntry::Value(std::string_view key) const
{
    // Compared by content, so any string with the key's text matches.
    if (key == kESSIDKey_RSSI)
        return rssi;
    if (key == kESSIDKey_Security)
        return security;
    return std::nullopt;
}

const ESSIDEntry* ESSIDTable::Find(std::string_view name) const
{
    // Linear search in scan order; duplicates cannot occur because Insert refuses them.
    for (const Row& row : m_rows)
        if (row.first == name)
            return &row.second;
    return nullptr;
}

bool ESSIDTable::Insert(const ESSIDName& name, const ESSIDEntry& entry)
{
    if (Contains(name))
        return false;
    m_rows.emplace_back(name, entry);
    return true;
}

ESSIDservice::ESSIDservice() = default;

// The tables are members: destroying the object frees both.
ESSIDservice::~ESSIDservice() = default;

const ESSIDTable& ESSIDservice::GetAdhocEssid() { return m_dicAdhocEssid; }

const ESSIDTable& ESSIDservice::GetAPEssid() { return m_dicAPEssid; }

bool ESSIDservice::ContainsAPEssid(const ESSIDName& name) { return m_dicAPEssid.Contains(name); }

bool ESSIDservice::NeedsScanEssid() { return m_bNeedsScan; }

bool ESSIDservice::ScanEssid()
{
    // Cleared before scanning, so a failed scan still counts as made.
    m_bNeedsScan = false;
    return Scan();
}

// The caller owns the object and must free it through ReleaseESSIDService.
ESSIDservice* CreateESSIDService() { return new ESSIDservice_CoreWLAN(); }

void ReleaseESSIDService(ESSIDservice* service) { delete service; }

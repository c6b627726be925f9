/*
 * Maps InitializeResult to and from its numeric ids through one table, prints PjInfo, and hashes a
 * history row by folding each field's hash into a seed in a fixed order.
 */
#include "app/qor_app/Entity/AppEntities.h"

#include <functional>
#include <stdexcept>

namespace lumora::app {

namespace {

// Indexed by InitializeResult ordinal: ordinal 0 has id 3 and ordinal 7 has -5, while -4 belongs
// to no ordinal.
constexpr std::array<int, 9> kInitializeResultIds{3, 2, 1, 0, -1, -2, -3, -5, -6};

void HashInto(size_t& seed, size_t value)
{
    // The hash_combine step with the 64-bit golden-ratio constant; each call mixes in the seed so
    // far, so the result depends on the order of the values.
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

} // namespace

int InitializeResultId(InitializeResult result)
{
    // at throws std::out_of_range for an ordinal past 8.
    return kInitializeResultIds.at(static_cast<size_t>(result));
}

InitializeResult InitializeResultFromId(int id)
{
    // A linear search over the nine ids: -5 returns ordinal 7, and -4 falls through to the throw.
    for (size_t i = 0; i < kInitializeResultIds.size(); ++i)
        if (kInitializeResultIds[i] == id)
            return static_cast<InitializeResult>(i);
    throw std::invalid_argument("Invalid id: " + std::to_string(id));
}

std::string PjInfo::toString() const
{
    return "PjInfo{id: " + TextOf(int(id)) + ", ssid: " + ssid + ", name: " + name + ", ipAddress: " + ipAddress +
           ", uniqInfo: " + uniqInfo + ", pjStatus: " + TextOf(pjStatus) + ", securityType: " +
           TextOf(securityType) + ", needKeyword: " + TextOf(needKeyword) + ", isFindManualMode: " +
           TextOf(isFindManualMode) + ", isFindEasyMode: " + TextOf(isFindEasyMode) +
           ", bNetworkPathWireless: " + TextOf(bNetworkPathWireless) + ", randomData: " + randomData +
           ", otherAppInfo: " + TextOf(otherAppInfo) + ", nRWDVersion: " + TextOf(nRWDVersion) + "}";
}

size_t ManagedConnectionInfo::hashCode() const
{
    std::hash<std::string> text;
    const auto& e = connectionHistoryInfo;
    // Seeded with the hash of the type name. The two flags below are packed into bits 0 and 1 of a
    // single value.
    size_t seed = text("ManagedConnectionInfo");
    HashInto(seed, std::hash<int>{}(index));
    for (const std::string* field : {&e.pjName, &e.lastConnectionDate, &e.ipAddress, &e.ssid, &e.uniqInfo, &e.nickname})
        HashInto(seed, text(*field));
    HashInto(seed, std::hash<int>{}(e.index));
    HashInto(seed, std::hash<int>{}(e.pinIndex));
    HashInto(seed, (e.isConnectedManual ? 1u : 0u) | (e.isPinned ? 2u : 0u));
    HashInto(seed, std::hash<int>{}(static_cast<int>(connectionState)));
    HashInto(seed, text(errrorMessage));
    return seed;
}

} // namespace lumora::app

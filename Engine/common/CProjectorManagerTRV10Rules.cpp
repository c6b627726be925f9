/*
 * Pure decisions over projector records, with no state of their own. RWDVersion caps a record's
 * multi-PC version, and Insert uses it on both sides of every comparison while walking the
 * caller's master list. MaxUserNum reduces a set of records to one limit and falls back to the
 * capability list. DynamicClientResolution picks between the record's own flag and a capability
 * flag by the projector's status. Insert changes only the list it is given, and the caller keeps
 * ownership of every record.
 */
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/LogSite.h"

#include <cstring>

#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"

namespace {

constexpr wchar_t kConnectProjector[] = L"CProjectorManagerTRV10::ConnectProjector";

} // namespace

int CProjectorManagerTRV10MasterOrder::RWDVersion(const _CProjectorInfo* info)
{
    if (!info)
        return 0;
    // Because of the cap, a record reporting version 5 ties with one reporting 3, and the
    // unique-information bytes decide between them.
    return info->m_nMultiPCMaxVersion > 3 ? 3 : static_cast<int>(info->m_nMultiPCMaxVersion);
}

void CProjectorManagerTRV10MasterOrder::Insert(PROJECTOR_INFO_LIST& order, _CProjectorInfo* info)
{
    if (!info)
        return;
    // Walks front to back and inserts before the first entry that ranks lower, so the list stays
    // in descending version order; entries with a higher version are simply passed over.
    const unsigned int version = static_cast<unsigned int>(RWDVersion(info));
    for (auto it = order.begin(); it != order.end(); ++it) {
        const unsigned int other = static_cast<unsigned int>(RWDVersion(*it));
        if (other < version) {
            ControllerLog(L"%ls. %ld. RWD Version is Big!", LOG_AT(kConnectProjector));
            ControllerLog(L"%ls. %ld. Master!", LOG_AT(kConnectProjector));
            order.insert(it, info);
            return;
        }
        if (other == version) {
            ControllerLog(L"%ls. %ld. RWD Version is equal.", LOG_AT(kConnectProjector));
            ControllerLog(L"%ls. %ld. SupportModeration Flg is same.", LOG_AT(kConnectProjector));
            // Only strictly smaller bytes win the tie; on equal bytes the walk goes on, so the new
            // record lands after its equals and list order decides a full tie.
            if (std::memcmp(info->m_ucUniqueInfo, (*it)->m_ucUniqueInfo, kProjectorUniqueInfoSize) < 0) {
                ControllerLog(L"%ls. %ld. UniqInfo is small.", LOG_AT(kConnectProjector));
                ControllerLog(L"%ls. %ld. Master!", LOG_AT(kConnectProjector));
                order.insert(it, info);
                return;
            }
        }
    }
    // Reached when no entry ranks below the new record; on an empty list that record becomes the
    // first and therefore the master.
    if (order.empty())
        ControllerLog(L"%ls. %ld. Master!", LOG_AT(kConnectProjector));
    order.push_back(info);
}

int CProjectorManagerTRV10ConnectRules::MaxUserNum(const std::vector<const _CProjectorInfo*>& records,
                                                   CapabilityList& capabilities)
{
    uint32_t limit = 0;
    for (const _CProjectorInfo* record : records) {
        // Zero means the record reports no limit and is skipped, as is a null record; counts 0, 8
        // and 4 give 4.
        if (record && record->m_nMaxUserNum != 0 && (limit == 0 || record->m_nMaxUserNum < limit))
            limit = record->m_nMaxUserNum;
    }
    // Reached only when no record reported a non-zero count, including an empty vector.
    if (limit == 0)
        return static_cast<int>(capabilities.getMpcMaxUser());
    return static_cast<int>(limit);
}

bool CProjectorManagerTRV10ConnectRules::DynamicClientResolution(const _CProjectorInfo& record,
                                                                 bool capabilitySupportsClientResolution)
{
    // A projector not in standby already has a user, so the value it negotiated wins over what the
    // capability says.
    if (record.m_nStatus != kProjectorStatusStandby)
        return record.m_bDynamicClientResolution;
    return capabilitySupportsClientResolution;
}

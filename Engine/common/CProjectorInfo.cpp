/*
 * Copies the network-dependent fields between a projector record and one of its network views, in
 * either direction, and prepares a capability object from a record. Types 0 to 4 get the default
 * block of their family from a table indexed by type. Newer types use the block received from the
 * projector.
 */
#include "Engine/common/CProjectorInfo.h"

#include <cwchar>
#include <string>

#include "Engine/common/CLogManager.h"
#include "Engine/common/Capability/Capability.h"

namespace {

// The record and its views name their network-dependent fields alike.
template <class To, class From>
void CopyNetworkFields(To& to, const From& from)
{
    to.m_nStatus = from.m_nStatus;
    std::wmemcpy(to.m_szSSID, from.m_szSSID, kProjectorSSIDLength);
    to.m_nRSSI = from.m_nRSSI;
    to.m_bRapidStartSSID = from.m_bRapidStartSSID;
    to.m_bAccessPoint = from.m_bAccessPoint;
    to.m_bSecurity = from.m_bSecurity;
    to.m_bDefaultPassPhrase = from.m_bDefaultPassPhrase;
    to.m_nSSIDInfoKind = from.m_nSSIDInfoKind;
    to.m_nSSIDInfoSubKind = from.m_nSSIDInfoSubKind;
    to.m_cLocalIPAddr = from.m_cLocalIPAddr;
    to.m_cLocalSubnetMask = from.m_cLocalSubnetMask;
    to.m_cLocalGatewayAddr = from.m_cLocalGatewayAddr;
    to.m_cProjectorIPAddr = from.m_cProjectorIPAddr;
    to.m_cProjectorSubnetMask = from.m_cProjectorSubnetMask;
}

// Family code of the default capability block of each older platform.
const char* const kOldPlatformFamilies[kProjectorTypeLastOld + 1] = {"VOLM", "SARN", "TZ  ", "PELM", "HOXE"};

} // namespace

// Saves the record's current network fields into the view; a null view leaves everything
// unchanged.
void _CProjectorInfo::BackupNetworkInfoSub(_CProjectorNetworkInfo* view)
{
    if (view)
        CopyNetworkFields(*view, *this);
}

// Restores the record's network fields from the view, overwriting the record's current values; a
// null view changes nothing.
void _CProjectorInfo::UpdateNetworkInfoSub(_CProjectorNetworkInfo* view)
{
    if (view)
        CopyNetworkFields(*this, *view);
}

void InitializeCapability(Capability& capability, _CProjectorInfo& info)
{
    // Types up to kProjectorTypeLastOld index kOldPlatformFamilies, so only types 0 to 4 may reach
    // the table lookup below; type 2, for example, takes the third family code.
    if (info.m_nProjectorType > kProjectorTypeLastOld) {
        capability.initialize(info.m_ucCapability);
        return;
    }
    capability.initialize(static_cast<unsigned char>(info.m_nProjectorType), 0,
                          std::string(kOldPlatformFamilies[info.m_nProjectorType]));
}

void CProjectorInfoDescription(_CProjectorInfo*)
{
    // Writes only when the log channel exists.
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"\t[ CProjectorInfo ]");
}

#include "CProjectorInfo.h"

#include <string>

#include "CLogManager.h"
#include "Capability.h"

namespace {

template <size_t Count>
void CopyText(wchar_t (&to)[Count], const wchar_t (&from)[Count])
{
    std::wmemcpy(to, from, Count);
}

// Family code of the default capability block of each older platform.
const char* const kOldPlatformFamilies[kProjectorTypeLastOld + 1] = {"VOLM", "SARN", "TZ  ", "PELM", "HOXE"};

} // namespace

void _CProjectorInfo::BackupNetworkInfoSub(_CProjectorNetworkInfo* view)
{
    if (!view)
        return;
    view->m_nStatus = m_nStatus;
    CopyText(view->m_szSSID, m_szSSID);
    view->m_nRSSI = m_nRSSI;
    view->m_bRapidStartSSID = m_bRapidStartSSID;
    view->m_bAccessPoint = m_bAccessPoint;
    view->m_bSecurity = m_bSecurity;
    view->m_bDefaultPassPhrase = m_bDefaultPassPhrase;
    view->m_nSSIDInfoKind = m_nSSIDInfoKind;
    view->m_nSSIDInfoSubKind = m_nSSIDInfoSubKind;
    view->m_cLocalIPAddr = m_cLocalIPAddr;
    view->m_cLocalSubnetMask = m_cLocalSubnetMask;
    view->m_cLocalGatewayAddr = m_cLocalGatewayAddr;
    view->m_cProjectorIPAddr = m_cProjectorIPAddr;
    view->m_cProjectorSubnetMask = m_cProjectorSubnetMask;
}

void _CProjectorInfo::UpdateNetworkInfoSub(_CProjectorNetworkInfo* view)
{
    if (!view)
        return;
    m_nStatus = view->m_nStatus;
    CopyText(m_szSSID, view->m_szSSID);
    m_nRSSI = view->m_nRSSI;
    m_bRapidStartSSID = view->m_bRapidStartSSID;
    m_bAccessPoint = view->m_bAccessPoint;
    m_bSecurity = view->m_bSecurity;
    m_bDefaultPassPhrase = view->m_bDefaultPassPhrase;
    m_nSSIDInfoKind = view->m_nSSIDInfoKind;
    m_nSSIDInfoSubKind = view->m_nSSIDInfoSubKind;
    m_cLocalIPAddr = view->m_cLocalIPAddr;
    m_cLocalSubnetMask = view->m_cLocalSubnetMask;
    m_cLocalGatewayAddr = view->m_cLocalGatewayAddr;
    m_cProjectorIPAddr = view->m_cProjectorIPAddr;
    m_cProjectorSubnetMask = view->m_cProjectorSubnetMask;
}

void InitializeCapability(Capability& capability, _CProjectorInfo& info)
{
    if (info.m_nProjectorType > kProjectorTypeLastOld) {
        capability.initialize(info.m_ucCapability);
        return;
    }
    capability.initialize(static_cast<unsigned char>(info.m_nProjectorType), 0,
                          std::string(kOldPlatformFamilies[info.m_nProjectorType]));
}

void CProjectorInfoDescription(_CProjectorInfo*)
{
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"\t[ CProjectorInfo ]");
}

// The library's C entry points: each forwards to the facade.
#include "Engine/QuorvUtils/QuorvUtils.h"

#include "Engine/QuorvUtils/CQuorvUtils.h"

extern "C" {

// Each entry point reaches the facade through CQuorvUtils::GetInstance() and returns the facade's
// result unchanged.
int QuorvUtils_Initialize(const wchar_t* settingsPath, const wchar_t* mutexName, const wchar_t* localeName)
{
    return CQuorvUtils::GetInstance().Initialize(settingsPath, mutexName, localeName);
}

int QuorvUtils_Uninitialize(void)
{
    return CQuorvUtils::GetInstance().Uninitialize();
}

// Null pointers are passed through as they are; a slot left null makes ListenerSlots::Call report
// false instead of calling.
void QuorvUtils_SetSearchEventListener(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo)
{
    CQuorvUtils::GetInstance().SetSearchEventListener(searchEnd, searchPjInfo);
}

// Once ListenerSlots::ClearSearch is reached, it returns only after search listeners running on
// other threads have ended.
void QuorvUtils_ClearSearchEventListener(void)
{
    CQuorvUtils::GetInstance().ClearSearchEventListener();
}

void QuorvUtils_SetConnectEventListener(callbackConnectConnected connected, callbackConnectFailed failed,
                                        callbackConnectDisconnected disconnected,
                                        callbackConnectMultiClientConnected multiClientConnected,
                                        callbackConnectBecomeClientMode becomeClientMode,
                                        callbackNotifySuspendOS suspendOS)
{
    CQuorvUtils::GetInstance().SetConnectEventListener(connected, failed, disconnected, multiClientConnected,
                                                       becomeClientMode, suspendOS);
}

void QuorvUtils_ClearConnectEventListener(void)
{
    CQuorvUtils::GetInstance().ClearConnectEventListener();
}

// The text pointer is forwarded unread; it is not checked here.
void QuorvUtils_UI_TRACE(const wchar_t* text)
{
    CQuorvUtils::GetInstance().UI_TRACE(text);
}

// The bool is one byte, as the header's layout check requires.
int QuorvUtils_StartAutoSearch(bool onlyManualSearch)
{
    return CQuorvUtils::GetInstance().StartAutoSearch(onlyManualSearch);
}

int QuorvUtils_StartManualSearch(const wchar_t* ipAddress)
{
    return CQuorvUtils::GetInstance().StartManualSearch(ipAddress);
}

int QuorvUtils_StopSearch(void)
{
    return CQuorvUtils::GetInstance().StopSearch();
}

// The pointer may be the record handed to the search listener; SearchCallbackUseCase::DeletePjInfo
// reads its id before erasing, and returns -2 for null or an unknown id.
int QuorvUtils_DeletePjInfo(_PjInfo* pjInfo)
{
    return CQuorvUtils::GetInstance().DeletePjInfo(pjInfo);
}

int QuorvUtils_StartConnectPreSearch(_PjInfo* pjInfo, _ConnectPreSearchInfo* preSearchInfo)
{
    return CQuorvUtils::GetInstance().StartConnectPreSearch(pjInfo, preSearchInfo);
}

int QuorvUtils_StartConnect(_PjInfo* pjInfo, _ConnectInfo* connectInfo)
{
    return CQuorvUtils::GetInstance().StartConnect(pjInfo, connectInfo);
}

int QuorvUtils_StartDisconnect(void)
{
    return CQuorvUtils::GetInstance().StartDisconnect();
}

// Returns nothing, so the caller cannot learn whether the facade succeeded.
void QuorvUtils_DisconnectWLAN(void)
{
    CQuorvUtils::GetInstance().DisconnectWLAN();
}

// Ignores both texts and returns 0 on every call.
int QuorvUtils_IsNeedFirewallSetting(const wchar_t*, const wchar_t*)
{
    return 0; // no firewall setting is needed
}

// Returns -1 for any input and changes nothing.
int QuorvUtils_SetFirewallSetting(const wchar_t*, const wchar_t*)
{
    return -1;
}

// Returns -1 for any value.
int QuorvUtils_RecovaryFirewallSetting(int)
{
    return -1;
}

int QuorvUtils_SetProjectionStatus(int status)
{
    return CQuorvUtils::GetInstance().SetProjectionStatus(status);
}

int QuorvUtils_SetUseInteractivePen(int on)
{
    return CQuorvUtils::GetInstance().SetUseInteractivePen(on);
}

int QuorvUtils_SetUseWebRTC(int on)
{
    return CQuorvUtils::GetInstance().SetUseWebRTC(on);
}

int QuorvUtils_SetAudioTransfer(int on)
{
    return CQuorvUtils::GetInstance().SetAudioTransfer(on);
}

int QuorvUtils_SetProjectionBand(int band)
{
    return CQuorvUtils::GetInstance().SetProjectionBand(band);
}

int QuorvUtils_SetImageMode(int mode)
{
    return CQuorvUtils::GetInstance().SetImageMode(mode);
}

int QuorvUtils_SetEncryption(int on)
{
    return CQuorvUtils::GetInstance().SetEncryption(on);
}

int QuorvUtils_SetScreenSharingOnConnect(int on)
{
    return CQuorvUtils::GetInstance().SetScreenSharingOnConnect(on);
}

int QuorvUtils_GetWLANPowerStatus(int kind, int* status)
{
    // The status pointer is forwarded as is; by the header, only kind QU_WLAN_POWER_KIND is
    // accepted by the engine.
    return CQuorvUtils::GetInstance().GetWLANPowerStatus(kind, status);
}

} // extern "C"

// C++ linkage, as the interface states.
void QuorvUtils_TakeProjectAuthority()
{
    // Takes no arguments, so the user it acts for comes from the facade's own state. A lookup by
    // plain name does not find this symbol.
    CQuorvUtils::GetInstance().TakeProjectAuthority();
}

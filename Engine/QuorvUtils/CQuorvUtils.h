#pragma once
// The engine facade: the one object behind the QuorvUtils_ entry points. It
// drives the engine through its use cases and turns engine events into
// listener calls. It starts no thread; listeners run on engine threads.
//
// Locks: the lifecycle lock serialises Initialize, Uninitialize and the
// Wi-Fi power query; the data lock guards the connection status and the kept
// records; the listener slots have their own lock (ListenerSlots). No engine
// call is made under the data lock.
#include <mutex>

#include "Engine/QuorvUtils/CCallLocationDialog.h"
#include "Engine/QuorvUtils/CPjStatus.h"
#include "Engine/QuorvUtils/ConnectionUseCase.h"
#include "Engine/QuorvUtils/ListenerSlots.h"
#include "Engine/QuorvUtils/QuorvUtils.h"
#include "Engine/QuorvUtils/SearchCallbackUseCase.h"
#include "Engine/QuorvUtils/SearchUseCase.h"
#include "Engine/QuorvUtils/StatusCallbackUseCase.h"

class CQuorvUtils {
public:
    static CQuorvUtils& GetInstance();

    CQuorvUtils();
    ~CQuorvUtils();
    CQuorvUtils(const CQuorvUtils&) = delete;
    CQuorvUtils& operator=(const CQuorvUtils&) = delete;

    int Initialize(const wchar_t* settingsPath, const wchar_t* mutexName, const wchar_t* localeName);
    int Uninitialize();
    void SetSearchEventListener(callbackSearchEnd searchEnd, callbackSearchPjInfo searchPjInfo);
    void ClearSearchEventListener();
    void SetConnectEventListener(callbackConnectConnected connected, callbackConnectFailed failed,
                                 callbackConnectDisconnected disconnected,
                                 callbackConnectMultiClientConnected multiClient,
                                 callbackConnectBecomeClientMode becomeClientMode, callbackNotifySuspendOS suspendOS);
    void ClearConnectEventListener();
    void UI_TRACE(const wchar_t* text);
    int StartAutoSearch(bool onlyManualSearch);
    int StartManualSearch(const wchar_t* ipAddress);
    int StopSearch();
    int DeletePjInfo(const _PjInfo* pjInfo);
    int StartConnectPreSearch(const _PjInfo* pjInfo, const _ConnectPreSearchInfo* preSearchInfo);
    int StartConnect(const _PjInfo* pjInfo, const _ConnectInfo* connectInfo);
    int StartDisconnect();
    void DisconnectWLAN();
    void TakeProjectAuthority();
    int SetProjectionStatus(int status);
    int SetUseInteractivePen(int on);
    int SetUseWebRTC(int on);
    int SetAudioTransfer(int on);
    int SetProjectionBand(int band);
    int SetImageMode(int mode);
    int SetEncryption(int on);
    int SetScreenSharingOnConnect(int on);
    int GetWLANPowerStatus(int kind, int* status);

    // The engine's callbacks, with the facade as user data.
    static int StatusCallback(int event, void* data, int size, void* user);
    static int SearchCallback(int event, void* data, void* user);

    // Shared with the use cases.
    std::mutex& DataLock() { return m_dataLock; }
    CPjStatus& Status() { return m_status; } // under DataLock
    ListenerSlots& Listeners() { return m_listeners; }

    void ResetStatusForTesting();

private:
    int SetSwitch(int id, int on);

    std::mutex m_lifecycleLock;
    bool m_bEngineInitialized = false; // under m_lifecycleLock
    bool m_bNetworkEnvSet = false;     // under m_lifecycleLock
    int m_nSelectedNicId = -1;         // under m_lifecycleLock

    std::mutex m_dataLock;
    CPjStatus m_status;

    SearchUseCase m_search;
    ConnectionUseCase m_connection;
    StatusCallbackUseCase m_statusCallback;
    SearchCallbackUseCase m_searchCallback;
    ListenerSlots m_listeners;
    CCallLocationDialog* m_pLocationDialog;
};

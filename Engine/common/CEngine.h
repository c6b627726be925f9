#pragma once
// The engine object: owns the network manager and the projection
// controller, splits the init record between them, routes parameters and
// events, and runs the connect sequence that needs both.
//
// The client callback pair and the two half pointers are read by the
// halves' event threads; Initialize and Destroy publish and clear them under
// one lock, so a late event finds no half rather than a deleted one. Events
// are passed on with the lock released (the client may call the engine back)
// and counted in flight: Destroy deletes a half only once the events that
// took it have returned.
//
// Controller calls that start or end sessions never overlap: they hold the
// controller-call lock. A disconnect asked for from inside an event runs on
// the engine's own serial thread instead: the thread that raised the event
// may be one the disconnect waits for (a send thread whose send failed).
// Destroy and the next connect wait for such a disconnect to end.
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CDataClass.h"
#include "Engine/common/CallsInFlight.h"
#include "Engine/common/EngineTestHooks.h"
#include "Engine/common/IEngine.h"
#include "Engine/common/SerialCallThread.h"

class CEngine : public IEngine {
public:
    using NetworkManagerFactory = EngineNetworkManagerFactory;
    using ControllerFactory = EngineControllerFactory;

    // Memory classes of the lists handed out.
    static constexpr int kMemoryNetworkManager = 0;
    static constexpr int kMemoryController = 1;

    CEngine();
    ~CEngine() override;
    CEngine(const CEngine&) = delete;
    CEngine& operator=(const CEngine&) = delete;

    int Destroy() override;
    int Initialize(_ENGINE_INITINFO* info) override;
    int FreeAllocMemory(void* memory) override;
    int GetParametersInfo(int id, void* block, int* size) override;
    int SetParametersInfo(int id, void* block, int size) override;
    int GetFindMode(int* findMode) override;
    int CreateNICList(_TRVENGINE_NICLIST** list) override;
    int EnableDisableNIC(int nicId, bool enable) override;
    int SetTRVNetworkEnv(int kind, int nicId) override;
    int CreateSSIDList(_TRVENGINE_SSIDLIST** list) override;
    int CheckWLANPower(int nicId, int kind, int* flags) override;
    int SetWLANPower(int a, int b, int c) override;
    int GetCurrentSSID(wchar_t* ssid) override;
    int SetSSID(wchar_t* ssid) override;
    void DisconnectWirelessLAN() override;
    int SetInputPassphrase(_TRVENGINE_PASSPHRASE_INFO* info) override;
    int StartSearchProjector(int mode, bool onlyManual, TRVEngineSearchCallback callback, void* user) override;
    int EndSearchProjector() override;
    int AddSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int DeleteSearchProjector(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int DeleteProjectorInfo(int id) override;
    int CreateSearchProjectorList(_TRVENGINE_SEARCHPRJ_RETINFOLIST** list) override;
    int AnalysisSearchInfo(_TRVENGINE_SEARCHPRJ_INFO* info) override;
    int CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** list) override;
    int CreateDisplayImage(int displayId, void** image, tagSIZE* size, int* stride, int* depth) override;
    int IsRegisterNetworkSetting(_TRV_ENGINE_CHK_NETWORK_SETTING_INFO* info) override;
    int DeleteNetworkSetting(_TRV_ENGINE_DEL_NETWORK_SETTING_INFO* info) override;
    int RequestDisplayKeyword(int id) override;
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName) override;
    int DisConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag) override;
    int SetProjectionMode(int projectorId, int mode) override;
    int GetProjectionMode(int projectorId, int* mode) override;
    int IsWebRTCMode(int projectorId, bool* webRTC) override;
    int GetWebRTCEncodeMethod(int projectorId, int* method) override;
    int SetUserMode(int userMode, wchar_t* moderatorPassword) override;
    int SetProjectionModeOtherUser(unsigned int userId, int value1, int value2) override;
    int DisConnectProjectorOtherUser(unsigned int userId, _TRVENGINE_CONNECTPROJLIST* list) override;
    int SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA* data) override;
    int SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY* data) override;
    int SetRequestClientScreenLokStatus(unsigned int status) override;
    int GetRequestClientScreenLokStatus(unsigned int* status) override;
    int FWEngineInitialize(int a, int b, wchar_t* c, wchar_t* d, wchar_t* e) override;
    int SetFirewall(bool on) override;
    int IsFirewall(int* state, bool* on) override;
    int RecovaryFirewall(bool on) override;
    int GetSendImageBufferSize(_TRVENGINE_CONNECTPROJ_IDLIST* ids, int* a, int* b) override;
    int StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context) override;
    int EndMovieSending() override;
    int OpenMovieSendingFile(wchar_t* path, bool flag) override;
    int CloseMovieSendingFile() override;
    int SetMovieSendingControl(int operation, unsigned long long position) override;
    int IsSupportedMovieSendingFile(wchar_t* path) override;
    int GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info) override;
    int SendXCMQRCommand(int projectorId, int command) override;
    int SendProjectorCommand(int projectorId, int command, void* data, int size) override;
    int SendXCMQRWithIp(wchar_t* address, char* command) override;
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST_EX* list, wchar_t* userName) override;
    int UpdateExternalBufferInfo(_TRVENGINE_EXTERNAL_BUFFERINFO* info) override;
    int SetMartenDongleStatus(int status) override;
    bool IsAllowEnableIndirectDisplayAdapter() override;

    // The halves' event callbacks; each returns 0 to its half.
    static int _CallbackNetworkManager(void* engine, int event, void* data, int size);
    static int _CallbackProjectionController(void* engine, int event, void* data, int size);
    // What the event paths do; the callbacks above ignore the results.
    int OnNetworkManagerEvent(int event, void* data, int size);
    int OnControllerEvent(int event, void* data, int size);

private:
    int CreateInstance();
    bool BothHalves() const { return m_pNetworkManager && m_pProjectionController; }
    int ConnectProjectorLocked(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName);
    // Under the controller-call lock, with the halves the caller holds.
    static int DisconnectWith(IProjectionController* controller, INetworkManager* networkManager,
                              _TRVENGINE_CONNECTPROJLIST* list, int flag);
    void RunHandedOverDisconnect(const std::vector<unsigned char>& list, int flag);

    // Written under the exclusive lock; the event paths read them shared.
    INetworkManager* m_pNetworkManager = nullptr;
    IProjectionController* m_pProjectionController = nullptr;
    EngineClientCallback m_pfnCallback = nullptr;
    void* m_pCallbackUser = nullptr;
    mutable std::shared_mutex m_halvesLock;
    CallsInFlight m_eventCalls;
    std::mutex m_controllerCalls;

    int m_nApplicationType = 3;
    int m_nConnectKind = 0;
    CDataClass m_cDataClass;
    // Declared last: its destructor drains it while the members above live.
    SerialCallThread m_handedOverCalls;
};

// The process-wide engine: its destruction runs Destroy once more.
class CEngineApp : public CEngine {
public:
    ~CEngineApp() override;
};

IEngine* GetEngineInstance();

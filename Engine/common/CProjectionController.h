#pragma once
// The single entry object of the projection side. The engine creates one,
// holds it as IProjectionController, initialises it from its record and
// drives every projection operation through it. It owns the components that
// do the work (displays, attach manager, audio controller, WebRTC wrapper,
// uploader, remote-control kit, external processes, tuning values) and the
// projector manager of the application type. Every notice to the engine
// passes through CallbackMessage; the projection parameters come in here.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac/CAudioControllerMac.h"
#include "Engine/Mac/CommonMac/CDisplayManagerMac.h"
#include "Engine/Mac/CommonMac/CHttpCommunicationMgr.h"
#include "Engine/Mac/CommonMac/CWebRTCWrapperMac.h"
#include "Engine/common/CAttachManager.h"
#include "Engine/common/CExternalProcessManager.h"
#include "Engine/common/CMemoryManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/IProjectionController.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/SessionOwners.h"

namespace lumora::platform {
class SleepWatcher;
}

class CDisplay;
class CMartenDongle;
class CMovieSendingManager;
class CPRCKController;
class CProjector;
class CProjectorManager;
struct _THUMBNAIL_TRANSFER_INFO;

class LUMORA_EXPORT CProjectionController : public IProjectionController, public ISessionController {
public:
    static constexpr int kErrorNoRecord = -5;
    static constexpr int kErrorAllocation = -6;
    static constexpr int kErrorConnect = -401;
    static constexpr int kErrorProjection = -408;
    static constexpr int kErrorDisconnect = -409;
    static constexpr int kErrorDisplayDepth = -425;
    static constexpr int kErrorNoManager = -601;
    static constexpr int kErrorNoMovie = -602;
    static constexpr int kErrorUploadRefused = -1002;
    static constexpr int kDisplayInfoEntrySize = 1064;

    CProjectionController();
    CProjectionController(const CProjectionController&) = delete;
    CProjectionController& operator=(const CProjectionController&) = delete;
    ~CProjectionController() override;

    // IProjectionController, in slot order.
    int Destroy() override;
    int Initialize(_TRVENGINE_PRJCTRL_INITINFO* info) override;
    int FreeAllocMemory(void* memory) override;
    int CreateDisplayInfoList(_ENGINE_DISPLAYINFOLIST** out) override;
    int CreateDisplayImage(int, void**, tagSIZE*, int*, int*) override { return 0; }
    int AddProjector(void* projectorInfo) override;
    int RemoveProjector(int projectorId) override;
    int ClearProjectorList() override;
    int NotifyMessage(int event, void* data, int size) override;
    int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName) override;
    int DisconnectProjector(_TRVENGINE_CONNECTPROJLIST* list, int flag) override;
    // Ends the picture and sound sends in flight of the listed projectors
    // (all without a list): their data channels are shut down.
    void AbortSends(_TRVENGINE_CONNECTPROJLIST* list);
    int SetProjectionParametersInfo(int paramId, void* record, int size) override;
    int GetProjectionParametersInfo(int paramId, void* record, int* size) override;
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
    int StartMovieSending(int projectorId, MovieSendingStatusCallback callback, void* context) override;
    int EndMovieSending() override;
    int OpenMovieSendingFile(wchar_t* path, bool flag) override;
    int CloseMovieSendingFile() override;
    int SetMovieSendingControl(int operation, unsigned long long position) override;
    int IsSupportedMovieSendingFile(wchar_t* path) override;
    int GetMediaFormatInfo(wchar_t* path, _TRVENGINE_FORMAT_MEDIAINFO* info) override;
    int SendXCMQRCommand(int projectorId, int command) override;
    int SendProjectorCommand(int projectorId, int command, void* data, int size) override;
    int SendProjectorU2UCommandNWStandbyON(int projectorId) override;
    int SendProjectorU2UCommandKeyEmulation(int projectorId, char const* key) override;
    int SetExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info) override;
    int RefreshExternalImage(_TRVENGINE_EXTERNAL_BUFFERINFO* info) override;
    void ResetProjectorManager(int applicationType, INetworkManager* networkManager) override;
    CMartenDongle* GetMartenDongle() override { return m_pMartenDongle.load(); }
    int SetMartenDongleStatus(int status) override;

    // Added by the controller, in slot order.
    virtual bool StillRunning();
    virtual void SetMartenDongle(CMartenDongle* dongle) { m_pMartenDongle = dongle; }
    virtual int CallbackMartenErrorCore(int code, void* data, int size);
    virtual void NotifyDisconnectMarten();
    // Queue a gzip-compressed projector log for upload (kind 0; sub-kind 0
    // status, 2 configuration; the uploader copies the data). 0, or -1002
    // when the uploader refuses the item.
    virtual int SendProjectorStatusLog(unsigned char* data, int length);
    virtual int SendProjectorConfigLog(unsigned char* data, int length);
    bool IsMartenMode() override;
    IWebRTCWrapper* GetWebRTCWrapper() override { return &m_cWebRTCWrapper; }

    // The notice funnel: the engine's result, 0, or -5 without a callback.
    int CallbackMessage(int code, void* data, int size);

    // Display-change notices: exactly one notice 4 per callback.
    static void _CallbackDisplayChange(void* context, uint32_t flags);
    int CallCheckDisplaySettings(int flag);
    int CheckDisplaySettings(int flag);

    int GetAttachDisplay(int projectorId, CDisplay** display);
    int UpdatePerformanceInfo(int level);
    int InitPerformanceInfo(_TRVENGINE_CONNECTPROJLIST* list);
    int PrepareConnection(_TRVENGINE_CONNECTPROJLIST* list);
    int ConnectSingleProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName);
    int ConnectMultiProjector(_TRVENGINE_CONNECTPROJLIST* list, wchar_t* userName);
    bool ShouldUseWebRTC(CProjector* projector);

    bool IsInstallLess() const { return m_bInstallLess.load(); }
    int GetInitialProjectionStatus() const { return m_nInitialProjectionStatus.load(); }
    void GetAppVersionInfo(char* version) override;

    // Sound over WebRTC: the effective flag is the AND of three inputs, and
    // reaches the wrapper only when it changes.
    void UpdateWebRTCAudioTransferPj(bool canSendAudio);
    void UpdateWebRTCAudioTransferSetting(bool enabled);
    void UpdateWebRTCAudioTransferSettingPerformance(bool allowed);
    void UpdateWebRTCAudioTransfer();
    bool IsWebRTCAudioTransfer() override { return m_bWebRTCAudioTransfer.load(); }
    bool GetWebRTCAudioTransferPj() const { return m_bWebRTCAudioTransferPj.load(); }
    static int32_t CallbackWebRTC(void* context, _WEBRTC_INFO_CALLBACK* info);
    int CallbackWebRTCCore(_WEBRTC_INFO_CALLBACK* info);
    void NotifyWebRTCError(int error) override;
    bool IsWebRTCInUse() const { return m_bUseWebRTC.load(); }

    void SetMartenModeParametersInfo(int paramId, int value);
    void SetOptionCliResoNetwork(bool enable);
    void SetOptionBandWidthControlEnum(int level);

    // Dongle callbacks (context: the controller).
    static int CallbackMartenError(void* context, int code, void* data, int size);
    static int CallbackMartenDisconnect(void* context);

    // Movie-sending notices; there is no movie engine on this platform.
    int SetServerCtrlMovieSending(int projectorId, int value);
    int SetMovieSendingVSFStatus(int value);
    int StartReconnectMovieSending(int projectorId);
    int EndReconnectMovieSending(int projectorId);

    int SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info);
    int StopPictureController(int displayId);
    int CreatePictureController(int projectorId, int displayId);
    int RemovePictureController(int displayId);
    int StartPictureController(int displayId);
    int PausePictureController(int displayId);

    CHttpCommunicationMgr& GetHttpCommunicationMgr() { return m_cHttpCommunicationMgr; }
    CDisplayManager& GetDisplayManager() { return m_cDisplayManager; }
    CAttachManager& GetAttachManager() { return m_cAttachManager; }
    CAudioController& GetAudioController() { return m_cAudioController; }
    CPerformanceInfo& GetPerformanceInfo() { return m_cPerformanceInfo; }
    int GetApplicationType() const { return m_nApplicationType; }
    int GetPerformanceLevel() const { return m_nPerformance; }
    CProjectorManager* GetCProjectorManager() const { return m_pProjectorManager; }

    // The projector manager that hears of sleep; null for none. Not owned.
    void SetProjectorManager(ISessionProjectorManager* manager) { m_pSleepListener = manager; }
    ISessionProjectorManager* GetProjectorManager() const { return m_pSleepListener; }

    // The sleep monitor: a thread that tells the projector manager when the
    // computer is about to sleep. One per controller; a failed registration
    // ends the thread and leaves the run flag set until the next stop.
    void StartSleepMonitorMac();
    void StopSleepMonitorMac();
    bool IsSleepMonitorRunning() const { return m_bSleepMonitor.load(); }
    static constexpr unsigned int kMessageSystemWillSleep = 0xE0000280;
    static void PowerCallback(void* context, unsigned int service, unsigned int messageType, void* argument);

    // Set-up without Initialize, for the projector objects' tests.
    void SetEngineCallback(ProjectionEngineCallback callback, void* context);
    void SetConnectKind(int kind) { m_nConnectKind = kind; }
    int GetConnectKind() const { return m_nConnectKind; }
    void SetInstallLess(bool installLess) { m_bInstallLess = installLess; }
    void SetInitialProjectionStatus(int status) { m_nInitialProjectionStatus = status; }
    void SetClientIdentifier(const char* identifier);
    // The remote-control kit; tests hand in their own before Initialize.
    void SetPRCKControllerForTesting(std::unique_ptr<CPRCKController> kit);
    // The 10006 wait: tries and pause between them.
    static constexpr int kDisconnectEndTries = 50;
    static constexpr unsigned int kDisconnectEndPauseMs = 100;

private:
    // Ends the audio thread and takes its projector from it.
    void ReleaseAudioProjector();
    int QueueProjectorLog(int32_t subKind, unsigned char* data, int length);
    void SleepMonitor();
    int PostAllThreadsEnded();
    int PostConnectRetInfo(int code, int projectorId, int retCode, int category, int cause);
    CPRCKController* PRCK();
    CProjector* FindProjector(int projectorId);

    // Members in their record order.
    std::atomic<bool> m_bSleepMonitor{false};
    std::thread m_sleepMonitorThread;
    // The monitor thread's watcher while it runs, so that a stop ends its wait.
    std::mutex m_sleepWatcherLock;
    lumora::platform::SleepWatcher* m_pSleepWatcher = nullptr;
    CDisplayManagerMac m_cDisplayManager;
    CProjectorManager* m_pProjectorManager = nullptr;
    CAttachManager m_cAttachManager;
    CAudioControllerMac m_cAudioController;
    CMemoryManager m_cMemoryManager;
    std::atomic<CMartenDongle*> m_pMartenDongle{nullptr};
    CWebRTCWrapperMac m_cWebRTCWrapper;
    std::atomic<bool> m_bWebRTCAudioTransfer{true};
    std::atomic<bool> m_bWebRTCAudioTransferPj{true};
    std::atomic<bool> m_bWebRTCAudioTransferSetting{true};
    std::atomic<bool> m_bWebRTCAudioTransferSettingPerformance{true};
    std::atomic<bool> m_bUseWebRTC{false};
    CHttpCommunicationMgr m_cHttpCommunicationMgr;
    std::unique_ptr<CPRCKController> m_pPRCKController; // made on first use (it runs a USB loop)
    int m_nApplicationType = 3;
    int m_nRequestApplicationKind = -1;
    int m_nConnectKind = 0;
    std::mutex m_callbackMutex; // the callback pair is read by posting threads
    ProjectionEngineCallback m_pCallback = nullptr;
    void* m_pCallbackContext = nullptr;
    std::atomic<bool> m_bAudioSending{false};
    CPerformanceInfo m_cPerformanceInfo;
    int m_nPerformance = 3;
    CMovieSendingManager* m_pMovieSendingManager = nullptr;
    int m_nMovieProjectorID = -1;
    std::atomic<bool> m_bNotifyDongleGone{true};
    CExternalProcessManager m_cExternalProcessManager;
    std::atomic<bool> m_bInstallLess{false};
    char m_szClientIdentifier[8] = {};
    std::atomic<int> m_nInitialProjectionStatus{1};
    std::atomic<ISessionProjectorManager*> m_pSleepListener{nullptr};
    std::mutex m_webRTCAudioMutex; // one AND decision at a time
    bool m_bInitialized = false;
};

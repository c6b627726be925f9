#pragma once
// The projector objects of one connection and what they share: the ordered
// projector list (owned), the settings every projector added later
// inherits, projection modes, parameters, command forwarding and the notice
// path up to the projection controller. Most multi-user operations are not
// supported at this level (-2). CProjectorManagerNetwork adds the network
// layer; the generation managers derive from that.
//
// The projector list is changed only between connections (no session thread
// runs then) and only read while sessions run, so it takes no lock.
#include <atomic>
#include <cstdint>
#include <map>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/SessionOwners.h"

class CapabilityList;
class CDisplay;
class CPerformanceInfo;
class CProjector;
class INetworkManager;
struct _TRVENGINE_CONTROL_DELIVERY;
struct _TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA;

class LUMORA_EXPORT CProjectorManager : public ISessionProjectorManager {
public:
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;
    static constexpr int kNotSupported = -2;
    static constexpr int kWebRTCNotAvailable = -460;
    // Parameter ids of TRVENGINE_PARAMINFO_COMMONDATA this layer handles.
    static constexpr int kParamInterruptProhibition = 1;
    static constexpr int kParamEncryptMode = 3;
    static constexpr int kParamAllowAudioTransfer = 10;
    static constexpr int kParamMovieSendingSupportInfo = 11;
    static constexpr int kParamMultiHighResolution = 14;
    static constexpr int kParamClientResolution = 17;
    static constexpr int kParamUseFCN = 19;
    static constexpr int kParamUseFcvnMultiTouch = 20;
    static constexpr int kParamRecordSize = 16;
    static constexpr int kNoticeSize = 116; // head of the movie-sending list
    static constexpr int kNoticeAllThreadsEnded = 14;

    // 0 makes the older generation's manager, 3 the multi-user one; any
    // other type gives null. The caller owns the result. Until a generation
    // registers its factory, the result is null for it as well.
    static CProjectorManager* CreateProjectorManager(CProjectionController* controller, int applicationType);
    using Factory = CProjectorManager* (*)();
    static void RegisterFactory(int applicationType, Factory factory);
    // Registers a generation: its manager type and its projector type for
    // one application type. True, for a registration made once at load.
    template <class Manager, class Projector>
    static bool RegisterGeneration(int applicationType)
    {
        Manager::RegisterFactory(applicationType, []() -> CProjectorManager* { return new Manager(); });
        Projector::RegisterFactory(applicationType,
                                   [](CProjectorManager* manager) -> CProjector* { return new Projector(manager); });
        return true;
    }

    CProjectorManager();
    ~CProjectorManager() override;
    CProjectorManager(const CProjectorManager&) = delete;
    CProjectorManager& operator=(const CProjectorManager&) = delete;

    // Virtual operations in their slot order.
    virtual void Initialize(CProjectionController* controller, int applicationType);
    virtual int AddProjector(void* info);
    virtual void RemoveProjector(int projectorId);
    virtual int ClearProjectorList();
    virtual CProjector* GetProjector(int projectorId);
    virtual int ConnectProjector(_TRVENGINE_CONNECTPROJLIST* list, CDisplay* display, wchar_t* userName,
                                 bool flag) = 0;
    virtual int DisconnectProjector(int projectorId, bool flag) = 0;
    // The user asked to disconnect: from here on that is the session's end,
    // unless a loss was already recorded. Comes before anything the
    // disconnect stops, whose failures are then no longer the cause.
    virtual void NoteUserDisconnect() {}
    virtual int PrepareConnectProjector(_TRVENGINE_CONNECTPROJLIST*) { return 0; }
    virtual int ConnectProjector(CProjector*, CDisplay*, int, wchar_t*, wchar_t*, bool) { return 0; }
    virtual int SetProjectionModeParameter(int projectorId, int mode);
    virtual int SetProjectionMode(int projectorId, int mode, bool parameterOnly);
    virtual int GetProjectionModeParameter(int projectorId, int* mode);
    virtual int GetProjectionMode(int projectorId, int* mode, bool parameterOnly);
    virtual int IsWebRTCMode(int, bool*) { return kWebRTCNotAvailable; }
    virtual int GetWebRTCEncodeMethod(int, int*) { return kWebRTCNotAvailable; }
    virtual int SetUserMode(int, wchar_t*) { return kNotSupported; }
    virtual int SetProjectionModeOtherUser(unsigned int, int, int) { return kNotSupported; }
    virtual int DisConnectProjectorOtherUser(unsigned int, _TRVENGINE_CONNECTPROJLIST*) { return kNotSupported; }
    virtual int SetSendRequestThumbnailInformation(_TRVENGINE_REQUEST_SHARE_INFORMATION_THUMBNAIL_DATA*)
    {
        return kNotSupported;
    }
    virtual int SetSendRequestDeliveryInformation(_TRVENGINE_CONTROL_DELIVERY*) { return kNotSupported; }
    virtual int SetRequestClientScreenLokStatus(unsigned int) { return kNotSupported; }
    virtual int GetRequestClientScreenLokStatus(unsigned int*) { return kNotSupported; }
    virtual int ControlDelivery(_TRVENGINE_CONTROL_DELIVERY*) { return kNotSupported; }
    virtual int SetProjectionParametersInfo(int parameterId, void* data, int size);
    virtual int GetProjectionParametersInfo(int parameterId, void* data, int* size);
    virtual int GetProjectorIDList(std::vector<unsigned int>* ids);
    virtual void SetEncryptMode(int mode);
    virtual int GetEncryptMode() { return m_nEncryptMode.load(); }
    virtual void SetUseFCN(int use);
    virtual int GetUseFCN() { return m_nUseFCN.load(); }
    virtual void SetUseFcvnMultiTouch(int use);
    virtual int SetPerformanceInfo(CPerformanceInfo* info);
    virtual int NotifyMessage(int code, void* data, int size);
    virtual int FCNLaunchModule(int, CProjector*, bool) { return 0; }
    virtual int FCNEndModule(CProjector*) { return 0; }
    virtual int FCNAnalysisCopyDataCommand(void*) { return 0; }
    virtual int FCNCheckLaunchModule(bool, CProjector*) { return 0; }
    virtual int FCNStartTimerThread() { return 0; }
    virtual int FCNStopTimerThread() { return 0; }
    void NotifySuspendOS() override {}
    virtual int CallbackMessage(int code, void* data, int size);
    virtual void SetEndFlg(bool end) { m_bEndFlg = end; }
    bool IsEndFlg() override { return m_bEndFlg.load(); }
    virtual void SetAllDisconnectFlag(int projectorId);
    virtual int GetApplicationType() { return m_nApplicationType.load(); }
    virtual int SendXCMQRCommand(int projectorId, int command);
    virtual int SendProjectorCommand(int projectorId, int command, void* data, int size);
    virtual int SendProjectorU2UCommandNWStandbyON(int projectorId);
    virtual int SendProjectorU2UCommandKeyEmulation(int projectorId, char const* key);
    virtual bool IsConnecting() { return false; }
    virtual bool StillRunning();
    bool IsDisconnecting() override { return false; }
    virtual int StartVaskServerList(_TRVENGINE_CONNECTPROJLIST*) { return -1; }
    virtual void StopVaskServerList() {}
    virtual void StartShareInformationThread() {}
    virtual void EndShareInformationThread() {}
    virtual CapabilityList* GetConnectCapabilityList(int) { return nullptr; }

    // ISessionProjectorManager operations of the base.
    int GetConncectMode() override { return m_nConnectMode.load(); }
    CProjectionController* GetProjectionController() override { return m_pProjectionController; }
    IFCNTranslater* GetFCNTranslater() override { return nullptr; }
    bool IsTRVManager() override { return false; }
    int ReportSessionStatus(ManagerStatus) override { return -1; }

    void SetNetworkManager(INetworkManager* manager) { m_pNetworkManager = manager; }
    virtual INetworkManager* GetNetworkManager() { return m_pNetworkManager; }
    void SetConnectMode(int mode) { m_nConnectMode = mode; }
    void SetMultiHighResoMode(bool on) { m_bMultiHighResoMode = on; }
    bool IsMultiHighResoMode() const { return m_bMultiHighResoMode.load(); }
    bool IsInterruptprohibition() const { return m_bInterruptProhibition.load(); }
    int GetUseFcvnMultiTouch() const { return m_nUseFcvnMultiTouch.load(); }
    CPerformanceInfo* GetPerformanceInfo() const { return m_pPerformanceInfo; }

    // 0 when any of bits 0 to 4 is set, else 1 for bit 5 or 6, else 2.
    static int GetLowestIMVersion(unsigned long generations);
    bool IsNeededReconnectForDisplayChange();
    int GetConnectingProjectorCount();
    int SetClientResolutionParameter(int projectorId, unsigned char id);
    int IsAllowAudioTransfer(void* data, int* size);
    int GetMovieSendingSupportInfoList(void* data, int* size);

    // The projectors in id order (read-only view).
    const std::map<int, CProjector*>& GetProjectorList() const { return m_mapProjectors; }

protected:
    // Deletes every projector and empties the list (the base clear).
    void ClearProjectorListCore();
    // Makes the projector object of a record (the factory); tests make their
    // own generation class.
    virtual CProjector* MakeProjector(_CProjectorInfo* info);

    CProjectionController* m_pProjectionController = nullptr;
    std::map<int, CProjector*> m_mapProjectors;
    std::atomic<int> m_nEncryptMode{0};
    std::atomic<int> m_nApplicationType{kApplicationTypeTRV10};
    std::atomic<int> m_nUseFCN{0};
    std::atomic<int> m_nUseFcvnMultiTouch{0};
    std::atomic<bool> m_bEndFlg{false};
    CPerformanceInfo* m_pPerformanceInfo = nullptr;
    INetworkManager* m_pNetworkManager = nullptr;
    std::atomic<bool> m_bInterruptProhibition{false};
    std::atomic<bool> m_bMultiHighResoMode{false};
    std::atomic<int> m_nConnectMode{0};
};

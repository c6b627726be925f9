#pragma once
// One target projector of a connection: owns the projector's session client,
// its copy of the search record and capability block, and runs the send
// thread that writes the frames the picture controller lends it into the
// session's picture channel. Carries the per-projector settings the rest of
// the engine asks for (projection mode, encryption type, client resolution,
// pen forwarding, reconnect waits) and forwards commands to the session
// client. CProjectorNetwork adds the network layer; the generation classes
// add sending and their reactions to session notices.
//
// Threads: the controller, the session threads, the picture thread (frame
// hand-off), the audio send thread and the object's own send thread. The
// run, kill and pause flags are written under gSYNCRO_PROJECTOR; the lent
// frame and the now-sending flag are atomics (release on lend and clear,
// acquire on read); so are the reconnect-wait flags and ticks.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/CPerformanceRecorder.h"
#include "Engine/common/CProjectorInfo.h"
#include "Engine/common/CProjectorManager.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ProjectionControlRecords.h"
#include "Engine/common/SessionOwners.h"
#include "Engine/common/VaskProjectionNotice.h"

class CapabilityList;
class CDisplay;
class CEncodeChunkList;
class CMemList;
class CPerformanceInfo;
class CVaskProjectionClient;
class CVaskProjectionClientNetwork;
class CWaitObject;
class CWaitObjectMac;
class IFCNTranslater;
struct _RECV_UPDATE_LAYOUT_INFO;
struct e_command_u2u_free_data;

// The run, kill and pause flags of every projector's send thread.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_PROJECTOR;

class LUMORA_EXPORT CProjector : public CThreadMac, public ISessionProjector {
public:
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;
    static constexpr unsigned int kDefaultSendIntervalMs = 10;
    static constexpr int kStopPollRounds = 19;
    static constexpr unsigned int kStopPollMs = 100;
    static constexpr unsigned char kNoClientResolution = 255;
    // Projection modes; the sub-mode value is kept apart and reported OR-ed in.
    static constexpr int kModePlay = 1;
    static constexpr int kModeStop = 2;
    static constexpr int kModePause = 4;
    static constexpr int kSubModeValue = 16;
    // Notice codes this layer posts or filters.
    static constexpr int kNoticeError = 2;
    static constexpr int kNoticeAllThreadsEnded = 14;
    static constexpr int kNoticeReconnectSuccess = 10002;
    static constexpr int kEventUdpCommand = 10001;
    // Failure places of the send error notice.
    static constexpr int kPlaceAudioChannel = 98;
    static constexpr int kPlacePictureChannel = 99;
    static constexpr int kErrorConnectionLost = -406;
    static constexpr int kNoClient = -9;

    // 0 makes the older generation's projector, 3 the multi-user one; any
    // other type gives null. The caller owns the result. Until a generation
    // registers its factory, the result is null for it as well.
    static CProjector* CreateProjector(int applicationType, _CProjectorInfo* info, CProjectorManager* manager);
    // How a generation library makes its projector (set once at load).
    using Factory = CProjector* (*)(CProjectorManager* manager);
    static void RegisterFactory(int applicationType, Factory factory);

    explicit CProjector(CProjectorManager* manager);
    ~CProjector() override;

    // CThreadMac: the send thread.
    int Run(void* parameter) override;

    // Virtual operations in their slot order.
    virtual void Initialize(_CProjectorInfo* info);
    virtual int ConnectProjector(wchar_t* keyword, int count, CapabilityList* capabilities, bool audio,
                                 bool quickConnection, int connectKind) = 0;
    virtual bool IsConnected() = 0;
    virtual bool IsVaskConnected() = 0;
    virtual int DisconnectProjector(bool flag) = 0;
    virtual bool IsNowReconnecting() { return false; }
    virtual int StartProjection();
    virtual int StopProjection();
    virtual int PauseProjection();
    virtual bool IsRunThread();
    virtual void SetRunThread(bool run);
    virtual bool IsKillThread();
    virtual void SetKillThread(bool kill);
    virtual bool IsPauseThread();
    virtual void SetPauseThread(bool pause);
    virtual void SleepThread(unsigned long milliseconds);
    virtual int SendPictureData(CEncodeChunkList* frame) = 0;
    // Ends a picture send that waits on a projector which no longer reads:
    // its picture channel is shut down, so the send returns with an error.
    virtual void AbortPictureSending() {}
    // The same for the sound channel.
    virtual void AbortAudioSending() {}
    virtual int SendAudioData(CMemList* block) = 0;
    virtual int SendMovieSendingControl(int, int, bool) { return 0; }
    virtual int NotifyMovieSendingError(int) { return 0; }
    // The picture stream begun last still waits for its screen format: no
    // picture may go to the projector before one.
    virtual bool IsScreenFormatOwed() { return false; }
    virtual int ChangeConfiguration(int width, int height, int bpp) = 0;
    virtual int ChangeConfiguration(int width, int height, int bpp, int displayWidth, int displayHeight,
                                    int workX, int workY, int workWidth, int workHeight, bool flag) = 0;
    virtual int NotifyMessage(int code, void* data, int size);
    int CallbackMessage(int code, void* data, int size) override;
    virtual int GetPicCmdAllocHeadSize() { return 0; }
    virtual int GetPicCmdAllocTailSize() { return 0; }
    bool IsAllowFCN() override { return false; }
    int StartFCN() override { return 0; }
    int StopFCN() override { return 0; }
    virtual int CheckFCNFunction() { return 0; }
    void GetUseFCNInfo(int*, int*, int*, int*) override {}
    void SetUseFCNInfo(int, int, int, int, int) override {}
    virtual int LaunchModuleFCN(int, int, bool) { return 0; }
    virtual int EndModuleFCN() { return 0; }
    virtual int SetInitAppDataFCN(void*) { return 0; }
    virtual void SetInitFlgFCN(bool) {}
    virtual int CheckLaunchModuleFCN(bool) { return 0; }
    int InitFCN(int, CIPAddress&, CIPAddress&, int, IFCNTranslater*, bool, unsigned int) override { return 0; }
    virtual unsigned char* GetEncryptKey() { return nullptr; }
    CProjectorManager* GetProjectorManager() override { return m_pcPrjMgr; }
    virtual bool CanSendToProjector();
    virtual void SetTRV10MasterPrj(bool) {}
    virtual bool GetTRV10MasterPrj() { return false; }
    virtual void SetLayoutSeqInfo(unsigned int, bool, int, int, int) {}
    virtual int GetLayoutSeqInfo(_RECV_UPDATE_LAYOUT_INFO*) { return 0; }
    virtual int SendXCMQRCommand(int number);
    virtual int SendProjectorCommand(int command, void* data, int size);
    virtual int SendProjectorU2UCommandNWStandbyON();
    virtual int SendProjectorU2UCommandKeyEmulation(const char* key);
    virtual int SendUpdateClientResolution(unsigned char) { return 0; }
    virtual int SendGetClientResolution(int) { return 0; }
    virtual int SendU2UFreeFormatCommand(unsigned char, e_command_u2u_free_data*, unsigned char*, int) { return -1; }
    virtual bool IsEncryptInfo() { return false; }
    virtual unsigned int GetNecessaryEncryptMaxBuffSize(unsigned int size) { return size; }
    virtual int EncryptData(unsigned char*, unsigned int, unsigned char**, unsigned int, unsigned int*) { return -1; }
    virtual int DecryptData(unsigned char*, unsigned int, unsigned char**, int*) { return -1; }
    virtual int GetMyThumbnail(unsigned int, unsigned int, unsigned int, unsigned char**) { return 0; }
    virtual bool StillRunning();
    virtual bool GetNewUpdateCanAudioSendingFlg() { return false; }
    virtual bool GetNewUpdateCanAudioSendingFlgCore() { return false; }

    // Key emulation: the number of a key text (1 to 16), -1 for any other.
    static int KeyEmulationNumber(const char* key);

    // ISessionProjector operations this layer answers.
    _CProjectorInfo* GetProjectorInfo() override { return m_pProjectorInfo; }
    int GetProjectorID() override;
    Capability* GetCapability() override { return &m_cCapability; }
    void UpdateCanAudioSendingFlg(bool force) override;
    void SetWaitFCNOnlyReconnect(bool wait) override;
    bool IsNetworkProjector() override { return false; }
    bool IsAudioSending() override { return m_bAudioSending.load(); }
    void SetupPictureControlImage() override {}
    void SetupPictureControlAudio() override {}
    int CreateIdentifierPicture(unsigned char*, unsigned char, unsigned char*, unsigned int*) override { return -2; }
    int CreateIdentifierAudio(unsigned char*, unsigned char, unsigned char*, unsigned int*) override { return -2; }
    void GetEncryptInfo(encrypt_info*) override {}
    void SetSharedWBPinCode(unsigned int, unsigned char*) override {}
    unsigned int GetSharedWBPinCode(unsigned char*) override { return 0; }
    bool CheckEndMovieWaitFlag() override { return m_bEndMovieWait.load(); }
    void SetEndMovieWaitFlag(bool wait) override { m_bEndMovieWait = wait; }
    void NotifyClientResolutionList(unsigned char* ids, int count) override;
    void NotifyAcceptClientResolution(unsigned char id) override;
    void NotifyRejectClientResolution(unsigned char id, int category, int cause) override;
    void NotifyClientResolution(unsigned char id) override;
    bool IsRequiredDynamicClientResolution() override { return m_bRequireDynamicClientResolution.load(); }
    void SetClientResolution(unsigned char id) override { m_ucClientResolution = id; }
    void SetClientResolutionStatus(int status) override;

    // Set-up (manager, in this order).
    virtual void SetEncryptMode(int mode);
    int GetEncryptMode() const { return m_nEncryptMode.load(); }
    virtual void SetInterruptprohibition(bool prohibit);
    bool IsInterruptprohibition() const { return m_bInterruptProhibition.load(); }
    void SetUseFCNFlg(int use) { m_nUseFCN = use; }
    int GetUseFCNFlg() const { return m_nUseFCN.load(); }
    void SetUseFcvnMultiTouchFlg(int use) { m_nUseFcvnMultiTouch = use; }
    virtual int GetUseFcvnMultiTouchFlg() { return m_nUseFcvnMultiTouch.load(); }
    virtual void SetMultiHighResoMode(bool on) { m_bMultiHighResoMode = on; }
    bool IsMultiHighResoMode() const { return m_bMultiHighResoMode.load(); }
    void SetConnectMaxUserNum(int count) { m_nConnectMaxUserNum = count; }
    virtual int GetConnectMaxUserNum() { return m_nConnectMaxUserNum.load(); }
    // -1 for null; else keeps it, takes its send interval and hands it to
    // the session client. 0.
    int SetPerformanceInfo(CPerformanceInfo* info);
    CPerformanceInfo* GetPerformanceInfo() const { return m_pPerformanceInfo.load(); }
    void SetAttachDisplay(CDisplay* display) { m_pAttachDisplay = display; }
    CDisplay* GetAttachDisplay() const { return m_pAttachDisplay.load(); }
    unsigned int GetSendInterval() const { return m_nSendInterval.load(); }

    // Connection.
    void SetDisconnectFlag();
    bool IsExecutedDisconnect();
    bool IsPausedForServerControl();
    bool IsNextUseWebRTCFlg();
    CVaskProjectionClient* GetVaskProjectionClient() const { return m_pVaskProjectionClient; }
    // The record's addresses; null without a record.
    CIPAddress* GetProjectorIPAddress();
    CIPAddress* GetPCIPAddress();
    // The record's screen type; 0 without a record.
    int GetScreenType();

    // Frame hand-off with the picture thread.
    void SetSendData(CEncodeChunkList* frame);
    CEncodeChunkList* GetSendData() const { return m_pSendData.load(std::memory_order_acquire); }
    void SetSendSignal();
    bool IsNowSending() const { return m_bNowSending.load(std::memory_order_acquire); }
    // The picture controller's waiter, signalled after each sent frame. The
    // send thread signals it after lowering the now-sending flag, when the
    // controller that waited for that flag may already be gone: shared, so it
    // lives as long as any projector still holds it.
    void SetPictureWaiter(std::shared_ptr<CWaitObject> waiter);
    std::shared_ptr<CWaitObject> GetPictureWaiter() const;

    // Audio (audio controller).
    void SetAudioSending(bool audio) { m_bAudioSending = audio; }
    bool IsCanAudioSending() const { return m_bCanAudioSending.load(); }
    // The audio controller's waiter, shared for the same reason.
    void SetAudioWaiter(std::shared_ptr<CWaitObject> waiter);
    std::shared_ptr<CWaitObject> GetAudioWaiter() const;
    bool IsNowAudioSending() const { return m_bNowAudioSending.load(); }
    bool CanSupportAudioSending();
    virtual int GetAudioRAW_Frequency();
    virtual int GetAudioRAW_SubFormat();
    virtual int GetAudioRAW_Quantize();
    virtual int GetAudioRAW_Channel();

    // Projection mode.
    virtual int SetProjectionModeParameter(int mode);
    virtual int SetProjectionMode(int mode);
    virtual int GetProjectionMode(int* mode);
    virtual int GetProjectionModeParameter(int* mode);
    bool IsStartedProjection() const { return m_bStartedProjection.load(); }
    void SetStartedProjection(bool started) { m_bStartedProjection = started; }
    void SetPendingProjectionModeParameter(int mode) { m_nPendingModeParameter = mode; }
    virtual void SetPicturePartition(int partition);
    virtual int GetPicturePartition() { return m_nPicturePartition.load(); }
    bool RequireAllCapture();
    void ClearRequireAllCapture() { m_bRequireAllCapture = false; }
    void SetRequireAllCapture(bool require) { m_bRequireAllCapture = require; }
    bool IsRequireAllCaptureFlag() const { return m_bRequireAllCapture.load(); }
    virtual void ReceiveServerControl(int state) { m_nServerControl = state; }
    bool IsReceivedServerControl() const { return m_nServerControl.load() >= ServerControlState::kReceived; }
    int GetServerControlStatus() const { return m_nServerControl.load(); }
    void SetMovieSendingFlag(bool sending) { m_bMovieSending = sending; }
    bool IsNowMovieSending() const { return m_bMovieSending.load(); }
    virtual void SetNonSendPconDataFlg(bool value) { m_bNonSendPconData = value; }
    virtual bool IsNonSendPconData() { return m_bNonSendPconData.load(); }
    // 3 counter mode, 1 AES, 2 DES, 0 none (or off).
    virtual int GetEncryptType(bool on);

    // Reconnect waits; their ticks are stamps (TickStamp), 0 while not waiting.
    virtual void SetWaitReconnect(bool wait, int place, int cause);
    bool IsWaitReconnect() const { return m_bWaitReconnect.load(); }
    uint64_t GetWaitReconnectTick() const { return m_ullWaitReconnectTick.load(); }
    int GetWaitReconnectPlace() const { return m_nWaitReconnectPlace.load(); }
    int GetWaitReconnectCause() const { return m_nWaitReconnectCause.load(); }
    bool IsWaitFCNOnlyReconnect() const { return m_bWaitFCNOnlyReconnect.load(); }
    uint64_t GetWaitFCNOnlyReconnectTick() const { return m_ullWaitFCNOnlyReconnectTick.load(); }

    // Client resolution.
    void InitClientResolutionInfo();
    virtual int GetMinimumSettingImageWidth(int partitions);
    virtual int GetMinimumSettingImageHeight(int partitions);
    virtual void NotifyUpdateCondition();
    void SetClientResolutionList(const std::vector<unsigned char>& ids);
    virtual void RequireDynamicClientResolution(bool require) { m_bRequireDynamicClientResolution = require; }
    virtual unsigned char GetClientResolution() { return m_ucClientResolution.load(); }
    unsigned char GetUpdateClientResolution() const { return m_ucUpdateClientResolution.load(); }
    void SetUpdateClientResolution(unsigned char id) { m_ucUpdateClientResolution = id; }
    virtual unsigned char GetMultiClientResolution() { return m_ucMultiClientResolution.load(); }
    virtual void SetMultiClientResolution(unsigned char id) { m_ucMultiClientResolution = id; }
    virtual int GetClientResolutionStatus() { return m_nClientResolutionStatus.load(); }
    std::vector<unsigned char> GetClientResolutionList();
    // The picture size of a client-resolution id; false when unknown.
    virtual bool GetClientResolutionSize(unsigned char id, int* width, int* height);
    bool IsSupportChangeConfiguration();
    bool IsSupportInteractivePenCorrection();

    // Movie sending.
    bool CanSupportMovieSending();
    bool IsSupportedVSF2();
    int GetMovieSendingSupportInfo(_TRVENGINE_SUPPORT_MEDIAINFO* info);

    // The error notice a generation class posts through its session client
    // after a failed send: code 2, -406, category = place, cause = the send
    // error (a negative error as 11).
    static void FillSendErrorNotice(CONNECT_RETINFO* notice, int projectorId, int place, int sendError);

    CPerformanceRecorder& GetPerformanceRecorder() { return m_cPerformanceRecorder; }

protected:
    // The session client as the manager made it; tests install their own.
    void SetVaskProjectionClientForTesting(CVaskProjectionClient* client);

    _CProjectorInfo* m_pProjectorInfo = nullptr;
    Capability m_cCapability;
    std::atomic<CDisplay*> m_pAttachDisplay{nullptr};
    CVaskProjectionClient* m_pVaskProjectionClient = nullptr;
    // Written under gSYNCRO_PROJECTOR; atomics so the unlocked reads of the
    // kill and pause flags are not races.
    std::atomic<bool> m_bRunThread{false};
    std::atomic<bool> m_bKillThread{false};
    std::atomic<bool> m_bPauseThread{false};
    std::atomic<bool> m_bNoRunThread{false};
    std::atomic<int> m_nEncryptMode{0};
    std::atomic<bool> m_bInterruptProhibition{false};
    std::atomic<int> m_nUseFCN{0};
    std::atomic<int> m_nUseFcvnMultiTouch{0};
    std::atomic<int> m_nProjectionMode{kModeStop};
    std::atomic<bool> m_bSubMode{false};
    CProjectorManager* m_pcPrjMgr = nullptr;
    std::atomic<bool> m_bCanAudioSending{false};
    std::atomic<bool> m_bRequireAllCapture{false};
    std::atomic<int> m_nServerControl{ServerControlState::kNone};
    std::atomic<int> m_nPicturePartition{1};
    std::atomic<int> m_nPendingModeParameter{-1};
    std::atomic<unsigned int> m_nSendInterval{kDefaultSendIntervalMs};
    std::atomic<bool> m_bNowSending{false};
    std::atomic<CEncodeChunkList*> m_pSendData{nullptr};
    std::atomic<bool> m_bAudioSending{false};
    std::atomic<bool> m_bNowAudioSending{false};
    std::atomic<CPerformanceInfo*> m_pPerformanceInfo{nullptr};
    CWaitObjectMac* m_pSendEvent = nullptr;
    // The controllers' waiters, under m_mtxWaiters (held only to copy one).
    mutable std::mutex m_mtxWaiters;
    std::shared_ptr<CWaitObject> m_pPictureWaiter;
    std::shared_ptr<CWaitObject> m_pAudioWaiter;
    std::atomic<bool> m_bMovieSending{false};
    CPerformanceRecorder m_cPerformanceRecorder;
    std::atomic<bool> m_bRequireDynamicClientResolution{false};
    std::atomic<unsigned char> m_ucClientResolution{kNoClientResolution};
    std::atomic<unsigned char> m_ucUpdateClientResolution{kNoClientResolution};
    std::atomic<unsigned char> m_ucMultiClientResolution{kNoClientResolution};
    std::atomic<int> m_nClientResolutionStatus{0};
    std::vector<unsigned char> m_vClientResolutionList; // under m_mtxClientResolution
    std::atomic<bool> m_bSavedUpdateCondition{false};
    std::atomic<bool> m_bMultiHighResoMode{false};
    std::atomic<bool> m_bStartedProjection{false};
    std::atomic<int> m_nConnectMaxUserNum{0};
    std::atomic<bool> m_bEndMovieWait{false};
    std::atomic<bool> m_bWaitFCNOnlyReconnect{false};
    std::atomic<uint64_t> m_ullWaitFCNOnlyReconnectTick{0};
    std::atomic<bool> m_bWaitReconnect{false};
    std::atomic<uint64_t> m_ullWaitReconnectTick{0};
    std::atomic<int> m_nWaitReconnectPlace{-1};
    std::atomic<int> m_nWaitReconnectCause{-1};
    std::atomic<bool> m_bNonSendPconData{false};

    // Guards the client-resolution status rules (status, saved flag, list),
    // which session threads and the picture side run at once.
    std::mutex m_mtxClientResolution;

    // Frees what the base owns: session client, record copy, send event.
    // The base destructor calls it after the layers above freed theirs.
    void ReleaseBaseResources();
    // Ends and joins the send thread. Every class that overrides
    // SendPictureData calls it first in its destructor, before its own
    // members go (the thread calls SendPictureData).
    void StopSendThread();
};

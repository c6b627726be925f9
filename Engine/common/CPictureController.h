#pragma once
// One display's capture side: decides how many encoding conditions the
// attached projectors need and which projector receives which, so projectors
// whose pictures would be encoded alike share one encoded frame; runs the
// display's capture thread, which captures the changed areas each cycle,
// encodes them once per active condition and lends the frame to every
// projector that may receive it; and drives the client-resolution choice of
// the projectors that negotiate it.
//
// Threads: the controller's thread (attach, prepare, start, pause, stop,
// settings), the capture thread, and each projector's send thread, which
// signals the picture waiter when it has sent a lent frame. The run, kill and
// pause flags are atomics written under gSYNCRO_PICTURECONTROL.
//
// The attached projectors are lent for one pass at a time
// (ProjectorLeaseList): its mutex is held only to copy or change the list,
// never across a call to a projector. RemoveProjector waits only for the
// passes holding the projector it takes off (a few questions, a frame handed
// over, or the thumbnail being sent to the master) and for that projector's
// send thread to finish a frame lent to it; not for the cycle's waits,
// encoding or other projectors' sends.
//
// The encoding conditions, their relation maps and the capture state are
// the capture thread's while it runs a cycle, under m_mtxCycle, which the
// preparation on the controller's thread takes too, and RemoveProjector for
// as long as it drops its projector from the relation maps. The cycle lets go of it
// while it waits for the send threads and while it sends a thumbnail, and
// gives up the frame when a preparation came in between. Order: m_mtxCycle,
// then the list's mutex, then m_mtxStatus; the thumbnail lock is never held
// while taking another.
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/CPerformanceRecorder.h"
#include "Engine/common/CQualityController.h"
#include "Engine/common/ProjectorLeaseList.h"
#include "Engine/common/ThumbnailTransferInfo.h"

class CAttachManager;
class CDIB;
class CDisplay;
class CExternalProcess;
class CPerformanceInfo;
class CPictureData;
class CProjector;
class CRectList;
class CWaitObjectMac;
class CapabilityList;

// The run, kill and pause flags of every picture controller.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_PICTURECONTROL;

// What the controller keeps per attached projector.
struct tagProjectorStatus {
    bool bEnableToSend = false;
    bool bNeedCompleteFrame = false;
    bool bRequiredSend = false;
    int nProjectionMode = 0;
};

class LUMORA_EXPORT CPictureController : public CThreadMac {
public:
    // Group types of the attached projectors by dynamic client resolution.
    enum { INCLUDE_CLIRESO_NONE = 0, INCLUDE_CLIRESO_ONE = 1, INCLUDE_CLIRESO_PART = 2, INCLUDE_CLIRESO_ALL = 3 };
    // Effective projection modes.
    static constexpr int kModeLive = 1;
    static constexpr int kModeWaiting = 2;
    static constexpr int kModePause = 4;
    static constexpr int kSubModeBit = 16;
    // Results of one capture.
    static constexpr int kCaptureSent = 0;
    // The waiting or pause picture could not be made: no frame, tried again.
    static constexpr int kCaptureNoStillPicture = -3;
    // A picture could not be scaled: no frame (it would show stale pixels).
    static constexpr int kCaptureResizeFailed = -5;
    static constexpr int kCaptureNothingToResend = 11;
    static constexpr int kCaptureNoChange = 12;
    static constexpr int kMinimumCycleMs = 33;
    static constexpr int kResendTypeNone = 0;
    static constexpr int kResendTypeResend = 2;
    static constexpr int kRemoveWaitSteps = 20;
    static constexpr int kRemoveWaitStepMs = 100;
    // Steps of the wait after a blocked picture send was ended.
    static constexpr int kAbortWaitSteps = 100;
    static constexpr int kNoticeThreadEnded = 14;
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;

    CPictureController();
    ~CPictureController() override;

    // CThreadMac: the capture loop.
    int Run(void* parameter) override;
    // Its own virtual operations, in slot order.
    virtual bool RequireCaptureProccess(bool* nonSend);
    virtual bool StillRunning();
    // Lends the frame to the projectors; only a whole frame may follow the
    // screen format that starts a projector's stream.
    virtual int SendPictureData(bool displayChanged, bool wholeFrame);

    // Binding.
    void SetDisplay(CDisplay* display) { m_pDisplay = display; }
    CDisplay* GetDisplay() const { return m_pDisplay; }
    void SetApplicationType(int type) { m_nApplicationType = type; }
    int GetApplicationType() const { return m_nApplicationType; }
    void SetAttachManager(CAttachManager* manager) { m_pAttachManager = manager; }
    void SetMultiThreadFlag(bool multi) { m_bMultiThread = multi; }
    bool GetMultiThreadFlag() const { return m_bMultiThread; }
    void ResetPrepareFlag(bool prepared) { m_bPrepared = prepared; }
    bool IsPrepared() const { return m_bPrepared; }

    // Status records, by projector id.
    void SetProjectorStatus(int projectorId, bool enable);
    bool IsEnableToSendData(int projectorId);
    void SetProjectorNeedCFB(int projectorId, bool need);
    bool IsProjectorNeedCFB(int projectorId);
    void SetRequiredSendPictureData(int projectorId, bool required);
    bool IsRequiredSendPictureData(int projectorId);
    void SetProjectorProjectionMode(int projectorId, int mode);
    int GetProjectorProjectionMode(int projectorId);

    // The projector list.
    void AddProjector(CProjector* projector);
    int RemoveProjector(int projectorId);
    bool IsAttachedDisplay(int displayId);
    bool IsAttachedProjector(int projectorId);
    int GetProjectorCount();
    bool UseTRV10MasterPrjFlg();

    // Preparation and conditions.
    int PrepareProjection();
    bool RequireMinimumSetting();
    int CreatePictureDatas();
    int InitPictureDatas();
    void InitPictureDataPerformance();
    int IsIncludeCliResoProjector();

    // Re-balancing of the relation map.
    void ResetRelationMap();
    int DetachRelationMap();
    int AttachRelationMap();
    int AttachRelationMapForProjector(CProjector* projector);
    bool CompareSamePJCondition(CProjector* a, CProjector* b);
    void ResetActivePictureDatas();

    // Release.
    void ReleaseNoUsePictureDatas();
    void ReleaseNoUsePictureDatasTRV();
    void ReleaseNoUsePictureDatasTRV10();
    void RemovePictureData();
    void ClearProjectorStatus();
    void Release();
    void PrintPictureDatas();

    // Performance settings.
    int SetPerformanceInfo(CPerformanceInfo* info);
    void UpdatePicturePerformance();
    int GetPerformanceLevel();
    int SetExternalProecess(std::list<CExternalProcess*>* processes);

    // Capture thread.
    int StartProjection();
    int PauseProjection();
    int StopProjection();
    bool IsRunThread();
    bool IsPauseThread();
    bool IsKillThread();
    void SetRunThread(bool run);
    void SetPauseThread(bool pause);
    void SetKillThread(bool kill);
    void SleepThread(unsigned long milliseconds);
    int StartCapture();
    int EndCapture();
    int CaptureProccess(bool nonSendChanged);
    int WaitForSendingData();
    int DeceideResendType();
    void ResetResendInfo(bool full);

    // Client resolution and partition.
    int PrepareClientResolution(CProjector* projector);
    int PrepareClientResolution(CPictureData* data, CapabilityList* capabilities, unsigned char* id, int* width,
                                int* height, int* maxWidth, int* maxHeight, int screenType);
    int ConfirmClientResolutionStatus();
    int UpdateClientResolution();
    void UpdateMultiMimimumClientResolution();
    unsigned char GetNewClientResolution(CProjector* projector);
    unsigned char ChangeMultiResolution(CProjector* projector);
    int UpdatePartition(int partition);
    int UpdateMultiResolution(int partition);
    void NotifyUpdateCondition();
    int UpdateDisplaySize(int width, int height, int bpp);
    int UpdateDisplaySizeForWaiting(int width, int height, int bpp);
    int UpdateDisplaySizeForPause(int width, int height, int bpp);

    // Quality and frame rate (the bandwidth-control level decides the regime).
    static constexpr int kQualityControllerFirstLevel = 6;
    static constexpr int kQualityControllerLastLevel = 8;
    static constexpr unsigned int kQualityLockUpTimeMs = 330;
    static constexpr int kQualityStep = 10;
    static constexpr int kChunkOverheadBytes = 512;
    static constexpr unsigned long kSmallBudgetBytesPerSecond = 917504;
    static constexpr int kDefaultJpegQuality = 80;
    bool IsUsingQualityController() const;
    bool IsPriorQuality() const;
    void UpdateQualitySettingByBandWidth(const int& level, const bool& prior, const int& partition);
    void UpdateBandWidth();
    void SetQualityRange(unsigned long budget);
    void UpdateQuality(int quality);
    const stQualityLevel& GetQualityLevel() const { return m_stQualityLevel; }
    CQualityController* GetQualityController() const { return m_pQualityController.get(); }
    int GetJpegQuality() const { return m_nJpegQuality; }
    int GetMinJpegQuality() const { return m_nMinJpegQuality; }
    int GetMaxJpegQuality() const { return m_nMaxJpegQuality; }
    double GetRaiseRatio() const { return m_dRaiseRatio; }
    double GetLowerRatio() const { return m_dLowerRatio; }
    unsigned long GetBandWidth() const { return m_ulBandWidth; }

    // Thumbnails of the desktop for the multi-user master projector.
    static constexpr int kThumbnailBlockType = 5;
    static constexpr int kThumbnailMinBlockSize = 100;
    static constexpr int kThumbnailMaxBlockSize = 4096;
    static constexpr unsigned char kU2UFlagReply = 16;
    static constexpr unsigned char kU2UFlagNormal = 2;
    int SetTransferThumbnailInfo(_THUMBNAIL_TRANSFER_INFO* info);
    void UpdateThumbnailInfo();
    int SendThumbnail(CDisplay* display, bool wholeDisplay);
    int SendThumbnailCore(CDisplay* display, bool wholeDisplay, unsigned long now);
    void SendThumbnailKeepingChanges(CRectList* frameRects);
    // The thumbnail of a cycle that sends no frame: the areas its capture
    // takes in are kept for the next frame.
    void SendIdleThumbnailKeepingChanges();
    uint32_t GetThumbnailSequence() const { return m_nThumbnailSequence; }
    unsigned int GetThumbnailEncryptBufferSize() const { return m_nEncryptBufferSize; }

    // Read-only views for tests and logs.
    int GetPicturePartition() const { return m_nPicturePartition; }
    bool IsMinimumSetting() const { return m_bMinimumSetting; }
    int GetGroupType() const { return m_nGroupType; }
    int GetPictureDataCount() const { return m_nPictureDataCount; }
    const std::list<CPictureData*>& GetPictureDataList() const { return m_listPictData; }
    const std::list<CPictureData*>& GetActivePictureDataList() const { return m_listPictDataActive; }
    const std::map<CProjector*, CPictureData*>& GetAttachMap() const { return m_mapAttachPicture; }
    const std::map<CProjector*, CPictureData*>& GetOwnConditionMap() const { return m_mapAttachPictDataClieReso; }
    int GetCaptureInterval() const { return m_nCaptureInterval; }
    int GetResendInterval() const { return m_nResendInterval; }
    int GetResendType() const { return m_nResendType; }
    int GetPreviousProjectionMode() const { return m_nPrevProjectionMode; }
    bool IsAllCaptureRequested() const { return m_bAllCapture; }
    bool IsWaitingImageRequested() const { return m_bWaitingImage; }
    bool IsPauseImageMode() const { return m_bPauseImageMode; }
    bool IsStillFrameOwed() const { return m_bStillFrameOwed; }
    CWaitObjectMac* GetPictureWaiter() const { return m_pPictureWaiter.get(); }

protected:
    // The attached projectors, lent for one pass.
    ProjectorLeaseList::Leases Attached() const { return m_projectors.Lend(); }
    // What one hand-over lent the projectors, for the performance record.
    struct LentFrames {
        uint64_t chunks = 0;
        uint64_t area = 0;
        uint64_t bytes = 0;
    };
    // The hand-over of both generations: -1 without an enabled display; else
    // `lend` for every attached projector, then `settle` (when given) for
    // every one of the same leases, and the record of what was lent.
    int HandOverFrames(const std::function<void(CProjector&, LentFrames&)>& lend,
                       const std::function<void(CProjector&)>& settle);
    // The condition whose frames projector `p` is lent, or null.
    CPictureData* AttachedPicture(CProjector& p);
    // p's frame buffer becomes d's resized picture and work area on the
    // display, and p's server control goes back to none.
    void ChangeFrameBuffer(CProjector& p, CPictureData& d, bool displayChanged);
    // Lends d's frame, when it holds chunks, and wakes p's send thread.
    void LendFrame(CProjector& p, CPictureData& d, LentFrames& lent);
    tagProjectorStatus* FindStatus(int projectorId);
    // Drops a projector on its way off from the relation maps.
    void ForgetRelations(CProjector* projector);
    bool SameMinimumSettingSizes(CProjector* a, CProjector* b);
    // Where conditions come from (tests make it fail).
    virtual CPictureData* NewPictureData();
    int PrepareMinimumSetting();
    void MoveRelations(const std::vector<std::pair<CProjector*, CPictureData*>>& moves);
    void ReleaseOwnCondition(CProjector* projector);
    void SetUpManager(class ClientResolutionManager& manager, CProjector* projector,
                      const std::vector<unsigned char>& ids);
    void ApplyClientResolution(CPictureData* data, unsigned char id, int width, int height, CProjector* projector);
    int ConnectedSendingCount();
    // Waits up to `steps` pauses until no attached projector's send thread
    // holds a lent frame; true when none does.
    bool WaitForLentFrames(int steps);
    // Shuts the picture channel of every projector still sending down.
    void AbortLentFrames();
    // Encodes every active condition; the encoded size of the frame.
    unsigned long EncodeActivePictureDatas(uint64_t captureStart, bool setPastTime);
    // The encode step of a capture: the quality of the frame and the frame.
    void EncodeWithQuality(uint64_t captureStart);
    // A cycle with nothing to send counts as an empty frame.
    void RecordEmptyFrame();
    // A capture that made no frame: the next one takes the whole picture and
    // an owed waiting or pause picture is due again.
    void OweTheFrame();
    // The capture's result after the waiting or pause picture (`what`) could
    // not be loaded, or a picture could not be scaled; logged once per run of
    // failures.
    int StillFrameMissing(const wchar_t* what);
    int ResizeFailed();

    // The steps of one capture (CaptureProccess). A step that returns a
    // value ends the capture with it; nullopt goes on to the next step.
    struct CaptureCycle;
    // Whether this frame is taken whole and whether the display changed;
    // false when the display's new setting could not be read.
    bool DecideCaptureExtent(CaptureCycle& cycle, bool nonSendChanged);
    // The picture this frame is made from: the display's capture, the pause
    // picture or the waiting picture, with the areas to send.
    std::optional<int> TakePictureSource(CaptureCycle& cycle);
    std::optional<int> TakeDisplayCapture(CaptureCycle& cycle);
    std::optional<int> TakePausePicture(CaptureCycle& cycle);
    std::optional<int> TakeWaitingPicture(CaptureCycle& cycle);
    // Changed areas an idle cycle's thumbnail took in join this frame's.
    void AddCarriedChanges(CRectList* rects, bool whole);
    // Gives every active condition the picture or its resend areas; false
    // when none has anything to send.
    bool UpdateActivePictureDatas(const CaptureCycle& cycle);
    // Scales the pictures of every active condition; false when one failed.
    bool ResizeActivePictureDatas();
    // Lends the encoded frame to the projectors; an owed waiting or pause
    // picture is owed no more.
    void HandOverFrame(const CaptureCycle& cycle);
    // The send times and the capture's step times for the performance log.
    void RecordSentFrame(const CaptureCycle& cycle);

    // The steps of one thumbnail (SendThumbnailCore).
    struct ThumbnailBlocks;
    // The attached master projector, lent; empty when there is none.
    ProjectorLeaseList::Lease ThumbnailMaster() const;
    // Makes the thumbnail and sends it in blocks; nullopt when every block
    // went out.
    std::optional<int> SendThumbnailToMaster(CProjector& master, CDisplay* display, bool wholeDisplay);
    // Grows the encryption buffer to hold a block; false when it could not.
    bool ReserveThumbnailBuffer(unsigned int maxBlock);
    // Sends block `index`, encrypted when the request asks for it.
    std::optional<int> SendThumbnailBlock(CProjector& master, const ThumbnailBlocks& blocks, unsigned int index);

    // Relations.
    CDisplay* m_pDisplay = nullptr;
    ProjectorLeaseList m_projectors;
    // The conditions and the capture state (see the top of this file).
    std::mutex m_mtxCycle;
    // Counts the preparations, so a cycle that let go of m_mtxCycle sees
    // whether its conditions were replaced meanwhile.
    uint64_t m_nConditionsGeneration = 0;
    std::list<CPictureData*> m_listPictData;
    // Picture data whose frame a send thread still held when it was removed.
    std::list<CPictureData*> m_listRetiredPictData;
    std::map<CProjector*, CPictureData*> m_mapAttachPicture;
    std::list<CPictureData*> m_listPictDataActive;
    std::map<CProjector*, CPictureData*> m_mapAttachPictDataClieReso;
    CPerformanceInfo* m_pPerformanceInfo = nullptr;
    std::map<int, tagProjectorStatus*> m_mapProjectorStatus;
    std::mutex m_mtxStatus;
    int m_nPictureDataCount = 0;
    int m_nApplicationType = kApplicationTypeTRV10;
    bool m_bPrepared = false;
    bool m_bMultiThread = false;
    CAttachManager* m_pAttachManager = nullptr;
    // Signalled by the projectors' send threads; they share it, since one
    // signals after lowering the flag this controller waits for.
    const std::shared_ptr<CWaitObjectMac> m_pPictureWaiter;
    bool m_bMinimumSetting = false;
    int m_nPicturePartition = 1;
    bool m_bCliResoNetworkOption = false;
    bool m_bResolutionDropBandWidth = false;
    int m_nUpdateArea = 0;
    int m_nTargetPlatform = 0;
    int m_nGroupType = INCLUDE_CLIRESO_NONE;

    // Capture thread.
    int m_nCaptureInterval = 50;
    int m_nResendInterval = 500;
    // Stamps (TickStamp), 0 before the first frame.
    uint64_t m_ullLastNewFrameTime = 0;
    uint64_t m_ullLastSendTime = 0;
    int m_nPrevProjectionMode = -1;
    bool m_bAllCapture = true;
    bool m_bConditionChanged = false;
    bool m_bDisplayRefresh = false;
    bool m_bWaitingImage = false;
    std::atomic<bool> m_bRunThread{false};
    std::atomic<bool> m_bKillThread{false};
    std::atomic<bool> m_bPauseThread{false};
    std::atomic<bool> m_bThreadStarted{false};
    bool m_bDoubleBuffer = true;
    bool m_bNonSend = false;
    bool m_bPauseImageMode = false;
    bool m_bPauseSnapshot = false;
    // The waiting or pause picture of this mode was due but not sent.
    bool m_bStillFrameOwed = false;
    bool m_bResizeFailing = false;
    // Changed areas an idle cycle's thumbnail took in, owed to the next frame.
    std::unique_ptr<CRectList> m_pCarriedChanges;
    int m_nResendType = kResendTypeNone;
    std::atomic<int> m_nWaitSendInterval{10};
    CPerformanceRecorder m_cPerformanceRecorder;

    // Thumbnails: the pending record is written by the requesting thread, the
    // current one is used by the capture thread; both under the thumbnail lock.
    // The next thumbnail is due offset + interval ms after the time base.
    uint64_t m_ullThumbnailTimeBase = 0;
    int32_t m_nThumbnailOffset = 0;
    uint32_t m_nThumbnailSequence = 1;
    _THUMBNAIL_TRANSFER_INFO m_stThumbnailInfo;
    bool m_bThumbnailInfoValid = false;
    _THUMBNAIL_TRANSFER_INFO m_stPendingThumbnailInfo;
    bool m_bThumbnailInfoPending = false;
    unsigned char* m_pEncryptBuffer = nullptr;
    unsigned int m_nEncryptBufferSize = 0;
    bool m_bThumbnailErrorLogged = false;

    // Quality.
    unsigned long m_ulBandWidth = static_cast<unsigned long>(-1);
    bool m_bUseBandWidthControl = false;
    int m_nJpegQuality = kDefaultJpegQuality;
    int m_nMinJpegQuality = 0;
    int m_nMaxJpegQuality = 100;
    double m_dRaiseRatio = 0.0;
    double m_dLowerRatio = 0.0;
    bool m_bReSendDuringBandWidthControl = false;
    std::unique_ptr<CQualityController> m_pQualityController;
    stQualityLevel m_stQualityLevel;
    int m_nLastBandWidthLevel = 0;
    int m_nLastPartition = 1;
    bool m_bIncreasingSamplingFactor = false;
};

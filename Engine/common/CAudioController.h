#pragma once
// The portable half of the system-sound path: the queue of converted sound
// blocks, the audio send thread that every audio interval joins the queued
// blocks into one send buffer, corrects capture drift and hands it to the
// bound projector, and the engine parameters 5 (audio transfer) and 9 (state
// of the virtual audio driver). The platform class supplies capture,
// conversion and the switching of the system output.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/CPerformanceRecorder.h"
#include "Engine/common/ProjectionControlRecords.h"

class CAudioData;
class CMemList;
class CPerformanceInfo;
class CProjectionController;
class CProjector;
class CWaitObjectMac;

// One queued block of converted sound.
struct _TRVENGINE_AUDIOBUFFER {
    uint32_t nSize;          // written by the producer, not read here
    int64_t nBufferID;       // set on queuing from the block counter
    uint16_t nChannel;       // must not be 0
    uint32_t nDataSize;      // bytes of PCM; must not be 0
    unsigned char* pData;    // the PCM; a queued copy owns its own copy
};

// The blocks handed to the send thread: 8 + 8 × count in nSize.
struct _TRVENGINE_AUDIOBUFFERLIST {
    uint32_t nSize;
    uint32_t nCount;
    _TRVENGINE_AUDIOBUFFER* pBuffers[];
};

// The projector's PCM format.
struct AudioProjectorFormat {
    int nFrequency = 0;
    int nQuantize = 0; // bits per sample: 16 or 8
    int nChannel = 0;  // 2 or 1
    int BytesPerSecond() const { return nFrequency * nQuantize / 8 * nChannel; }
    int BytesPerFrame() const { return nQuantize / 8 * nChannel; }
};

class LUMORA_EXPORT CAudioController : public CThreadMac {
public:
    static constexpr int kAudioBufferLimit = 100; // more queued: the oldest goes
    static constexpr int kParamAudioTransfer = 5;
    static constexpr int kParamAudioDriverState = 9;
    static constexpr int kDefaultAudioInterval = 50;
    static constexpr int kMinimumSleep = 20;
    static constexpr uint64_t kCompensationCheckInterval = 720000;
    static constexpr uint64_t kCompensationInsertInterval = 60000;

    CAudioController();
    ~CAudioController() override;

    int Run(void* parameter) override;

    virtual int SetAudioParametersInfo(int id, void* record, int size);
    virtual int GetAudioParametersInfo(int id, void* record, int* size);
    virtual int CaptureAudio() = 0;
    virtual int Initialize(CProjectionController* owner, int appType, bool flag);
    virtual int UnInitialize();
    virtual bool StillRunning();
    virtual bool IsAudioDriverInstalled() { return true; }
    virtual bool IsAudioDriverLoaded() { return true; }
    virtual bool EnableAudioDriver(bool enable) { return true; }
    // The base discards nothing; a platform class that discards the queue
    // calls DiscardQueuedBlocks.
    virtual void DestroyAccumulatedData() {}
    virtual int StartCapture() { return 0; }
    virtual int EndCapture() { return 0; }
    virtual bool IsNotifyChangeAudioDriver() { return true; }
    virtual bool StartMartenMode() { return true; }
    virtual bool EndMartenMode() { return true; }

    int StartProjection();
    int StopProjection();
    int PauseProjection();
    void SetProjector(CProjector* projector);
    int RemoveProjector();
    bool IsAttachedProjector(int projectorId);
    int SetPerformanceInfo(CPerformanceInfo* info);

    int AddAudioBuffer(_TRVENGINE_AUDIOBUFFER* buffer);
    int AddAudioBuffer(CMemList* list, int channels);
    int FetchAudioList(int count, _TRVENGINE_AUDIOBUFFERLIST** list);
    static void DestroyAudioList(_TRVENGINE_AUDIOBUFFERLIST* list);

    bool IsMartenMode();
    bool IsEnableAudioDriver();
    void SetEnableAudioDriver(bool enable);

    bool IsRunThread();
    void SetRunThread(bool run);
    void SetKillThread(bool kill);
    void SetPauseThread(bool pause);
    bool IsKillThread() const { return m_bKillThread.load(); }
    bool IsPauseThread() const { return m_bPauseThread.load(); }
    void SleepThread(int milliseconds);

    // The projector's PCM format from its capability: the extended raw
    // format's bits, or the raw values mapped to 16 or 8 bits and 2 or 1
    // channels. Both the send side and the converter use it.
    static AudioProjectorFormat FormatFromCapability(bool rawEx, int rawFrequency, int rawQuantize, int rawChannel,
                                                     bool ex44k, bool ex22k, bool ex16bit, bool exStereo);
    static bool GetProjectorAudioFormat(CProjector* projector, AudioProjectorFormat* format);
    // The interval a cycle uses: 20 ms or less (0 and negatives included)
    // is taken as 50 ms.
    static int EffectiveAudioInterval(int interval);
    // The carry rule: how long to sleep after a cycle that took `cycleMs`.
    static int SleepAfterCycle(int interval, uint64_t cycleMs);

    int PrepareProjection();
    int CompensateAudioData(CMemList* buffer);
    int WaitForSendingAudioData();
    void ResetCompensation();

    // Test-only views.
    size_t QueuedBlockCountForTesting();
    uint64_t PendingInsertionsForTesting() const { return m_nPendingInsertions; }
    CAudioData* GetAudioDataForTesting() const { return m_pAudioData; }
    CProjector* GetProjectorForTesting() const { return m_pProjector.load(); }

protected:
    // Frees every queued block: the queue is swapped out under the
    // audio-control lock (taken here unless the caller holds it), and the
    // blocks are freed after the swap.
    void DiscardQueuedBlocks(bool lockHeld);
    CProjector* Projector() const { return m_pProjector.load(); }
    // Whether the calling thread is inside SetPauseThread's locked section.
    static bool CallerHoldsAudioControlLock();

    CProjectionController* m_pOwner = nullptr;
    int32_t m_nAppType = 3;

private:
    static void FreeBlock(_TRVENGINE_AUDIOBUFFER* block);
    int QueueCopy(_TRVENGINE_AUDIOBUFFER* copy, bool logLimit);
    void LogIntervalOnce(int interval);

    std::deque<_TRVENGINE_AUDIOBUFFER*> m_ConvertedAudioList; // under the audio-control lock
    int32_t m_nAudioBufferID = 0;                              // under the audio-control lock
    std::atomic<CProjector*> m_pProjector{nullptr};
    CAudioData* m_pAudioData = nullptr;
    std::atomic<int32_t> m_nAudioInterval{kDefaultAudioInterval};
    bool m_bInitFlag = false;
    std::atomic<bool> m_bRunThread{false};
    std::atomic<bool> m_bKillThread{false};
    std::atomic<bool> m_bPauseThread{false};
    std::atomic<CPerformanceInfo*> m_pPerformanceInfo{nullptr};
    std::atomic<int32_t> m_nWaitSendInterval{10};
    uint64_t m_nLastSendEndTick = 0; // a stamp (TickStamp), 0 before the first send
    // Shared with the bound projector, which may outlive this controller.
    const std::shared_ptr<CWaitObjectMac> m_pAudioEvent;
    // Drift compensation (send thread); its ticks are stamps (TickStamp), 0 = not started.
    bool m_bCompensate = true;
    uint64_t m_nCheckInterval = kCompensationCheckInterval;
    uint64_t m_nInsertInterval = kCompensationInsertInterval;
    uint64_t m_nLastCheckTick = 0;
    uint64_t m_nLastInsertTick = 0;
    uint64_t m_nAccumulated = 0;
    uint64_t m_nMeasureStartTick = 0;
    uint64_t m_nPendingInsertions = 0;
    CPerformanceRecorder m_cAudioRecorder;
    std::atomic<bool> m_bThreadStarted{false};
    std::atomic<bool> m_bIntervalLogged{false};
};

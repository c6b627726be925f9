/*
 * Runs the portable side of the system-sound path. Producers copy converted PCM blocks into a
 * queue guarded by one file-wide mutex. A send thread (Run) wakes once per audio interval, drains
 * the queue, has CAudioData join the blocks into one send buffer, pads that buffer against capture
 * drift, waits until the projector has finished its previous audio, and then sends.
 * StartProjection, StopProjection and PauseProjection drive the thread through the run, kill and
 * pause flags, and Run clears the run flag as its last step. Marten mode bypasses the thread and
 * only switches the platform capture mode and the audio driver.
 */
#include "Engine/common/CAudioController.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CAudioData.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/common/CMemList.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CProjectionController.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CTool.h"
#include "Engine/common/TickStamp.h"

namespace {

// Guards the block queue and counter, the run, kill and pause flags and the
// audio-driver flag updates.
LUMORA_SYNCRO_MUTEX(sSYNCRO_NAME_AUDIOCONTROL);

// Set while SetPauseThread holds the lock and calls DestroyAccumulatedData.
thread_local bool t_holdsAudioControlLock = false;

// Message id passed to the owner's CallbackMessage as the last step before the send thread exits.
constexpr int kNoticeAllThreadsEnded = 14;

// Audio timing slots of the performance recorder.
enum AudioSlot {
    // Slot 0 receives the cycle's end tick, not a duration. Slots 6 and 8 receive byte and tick
    // counts, and slots 1 to 5 and 7 time the steps of one cycle.
    kSlotEndTick = 0,
    kSlotCapture = 1,
    kSlotFetch = 2,
    kSlotJoin = 3,
    kSlotWait = 4,
    kSlotSend = 5,
    kSlotBytes = 6,
    kSlotCycle = 7,
    kSlotSincePrevious = 8,
};

} // namespace

// The wait object is created once and kept for the controller's life, because SetProjector hands
// the same object to every projector that is bound.
CAudioController::CAudioController() : m_pAudioEvent(CWaitObjectMac::CreateShared()) {}

CAudioController::~CAudioController()
{
    // The thread is stopped before the queue and the CAudioData are freed, so that Run cannot
    // touch them after they are deleted.
    StopProjection();
    RemoveProjector();
    DiscardQueuedBlocks(false);
    delete m_pAudioData;
    m_pAudioData = nullptr;
}

// True only between the two assignments in SetPauseThread, and only on the thread that called it.
bool CAudioController::CallerHoldsAudioControlLock() { return t_holdsAudioControlLock; }

int CAudioController::Initialize(CProjectionController* owner, int appType, bool flag)
{
    m_pOwner = owner;
    m_nAppType = appType;
    m_bInitFlag = flag;
    return 1;
}

int CAudioController::UnInitialize()
{
    m_pOwner = nullptr;
    // Restores the value the header gives m_nAppType before Initialize.
    m_nAppType = 3;
    return 1;
}

bool CAudioController::StillRunning()
{
    if (!IsRunThread())
        return false;
    // Logs only while the thread is running. A stopped controller reports false and writes
    // nothing.
    g_pPrjControllerLog->outW(L"DisconnectCheck: Audio(%p) is running", static_cast<void*>(this));
    return true;
}

// ---------------------------------------------------------------------------
// Flags

bool CAudioController::IsRunThread()
{
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    return m_bRunThread.load();
}

void CAudioController::SetRunThread(bool run)
{
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    m_bRunThread = run;
}

void CAudioController::SetKillThread(bool kill)
{
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    m_bKillThread = kill;
}

void CAudioController::SetPauseThread(bool pause)
{
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    // Only the change from paused to running discards data. Pausing again, or resuming when not
    // paused, discards nothing.
    if (m_bPauseThread.load() && !pause) {
        // Blocks captured during the pause are not sent.
        t_holdsAudioControlLock = true;
        DestroyAccumulatedData();
        t_holdsAudioControlLock = false;
    }
    m_bPauseThread = pause;
}

void CAudioController::SleepThread(int milliseconds)
{
    // Zero and negative values return at once, so a carry equal to the interval never produces a
    // sleep.
    if (milliseconds > 0)
        CToolMac::Sleep(static_cast<unsigned int>(milliseconds));
}

bool CAudioController::IsMartenMode()
{
    // Without an owner or a dongle, the controller counts as not in Marten mode and takes the
    // threaded path.
    if (!m_pOwner || !m_pOwner->GetMartenDongle())
        return false;
    return CTool::IsMartenMode(m_pOwner->GetMartenDongle()->GetFindMode());
}

bool CAudioController::IsEnableAudioDriver() { return CPerformanceInfo::IsEnableAudioDriver(); }

void CAudioController::SetEnableAudioDriver(bool enable)
{
    // The global flag and the two settings derived from it change under one lock, so readers never
    // see the driver flag out of step with the dongle and WebRTC settings.
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    CPerformanceInfo::SetEnableAudioDriver(enable);
    if (m_pOwner && m_pOwner->GetMartenDongle())
        m_pOwner->GetMartenDongle()->SetCanAudioSendingPerformance(CPerformanceInfo::CanAudioSending());
    if (m_pOwner)
        m_pOwner->UpdateWebRTCAudioTransferSettingPerformance(CPerformanceInfo::CanAudioSending());
}

// ---------------------------------------------------------------------------
// Projector binding and performance

void CAudioController::SetProjector(CProjector* projector)
{
    // A null projector is ignored and leaves the previous binding in place.
    if (!projector)
        return;
    m_pProjector = projector;
    // The projector gets the shared event so that it can end WaitForSendingAudioData's timed waits
    // early.
    projector->SetAudioWaiter(m_pAudioEvent);
}

int CAudioController::RemoveProjector()
{
    m_pProjector = nullptr;
    return 0;
}

bool CAudioController::IsAttachedProjector(int projectorId)
{
    CProjector* projector = Projector();
    return projector && projector->GetProjectorID() == projectorId;
}

int CAudioController::SetPerformanceInfo(CPerformanceInfo* info)
{
    // A null info is rejected and keeps the intervals already in use.
    if (!info)
        return -1;
    m_pPerformanceInfo = info;
    m_nAudioInterval = info->GetAudioInterval();
    // The wait interval is read from a static getter, not from info.
    m_nWaitSendInterval = CPerformanceInfo::GetWaitSendInterval();
    return 0;
}

int CAudioController::EffectiveAudioInterval(int interval)
{
    // The boundary value counts as too short: 20 becomes 50, while 21 is kept as 21.
    return interval <= kMinimumSleep ? kDefaultAudioInterval : interval;
}

int CAudioController::SleepAfterCycle(int interval, uint64_t cycleMs)
{
    interval = EffectiveAudioInterval(interval);
    // The carry is capped at interval minus 20, so every sleep is at least 20. With interval 50, a
    // 45 ms cycle gives carry 30 and a sleep of 20, and a 10 ms cycle gives a sleep of 40.
    const uint64_t carry = std::min<uint64_t>(cycleMs, static_cast<uint64_t>(interval - kMinimumSleep));
    return interval - static_cast<int>(carry);
}

void CAudioController::LogIntervalOnce(int interval)
{
    // The exchange makes the warning appear once per controller, even when later cycles still see
    // a short interval.
    if (interval > kMinimumSleep || m_bIntervalLogged.exchange(true))
        return;
    g_pAudioLog->outW(L"%ls. %ld. AudioInterval=%d is too short; %d is used.",
                      LOG_AT(L"CAudioController::Run"), interval, kDefaultAudioInterval);
}

// ---------------------------------------------------------------------------
// Projector format

AudioProjectorFormat CAudioController::FormatFromCapability(bool rawEx, int rawFrequency, int rawQuantize,
                                                            int rawChannel, bool ex44k, bool ex22k, bool ex16bit,
                                                            bool exStereo)
{
    AudioProjectorFormat format;
    // In the raw format, only 16 and 2 are kept as they are. A quantize of 24 becomes 8 and a
    // channel count of 6 becomes 1, while the frequency passes through unchanged.
    if (!rawEx) {
        format.nFrequency = rawFrequency;
        format.nQuantize = rawQuantize == 16 ? 16 : 8;
        format.nChannel = rawChannel == 2 ? 2 : 1;
    } else {
        // The 44k bit wins over the 22k bit, and with neither bit set the frequency is 11025.
        format.nFrequency = ex44k ? 44100 : (ex22k ? 22050 : 11025);
        format.nQuantize = ex16bit ? 16 : 8;
        format.nChannel = exStereo ? 2 : 1;
    }
    return format;
}

bool CAudioController::GetProjectorAudioFormat(CProjector* projector, AudioProjectorFormat* format)
{
    if (!projector || !format)
        return false;
    Capability* capability = projector->GetCapability();
    // A projector without a capability uses the raw values. Because each extended flag is ANDed
    // with rawEx, the capability is only dereferenced when it is non-null.
    const bool rawEx = capability && capability->isSupportAudioRAWEX();
    *format = FormatFromCapability(rawEx, projector->GetAudioRAW_Frequency(), projector->GetAudioRAW_Quantize(),
                                   projector->GetAudioRAW_Channel(), rawEx && capability->isAudioRAWEX_Frequency44k(),
                                   rawEx && capability->isAudioRAWEX_Frequency22k(),
                                   rawEx && capability->isAudioRAWEX_Quantize16(),
                                   rawEx && capability->isAudioRAWEX_ChannelStereo());
    return true;
}

int CAudioController::PrepareProjection()
{
    CProjector* projector = Projector();
    AudioProjectorFormat format;
    if (!GetProjectorAudioFormat(projector, &format))
        return -1;
    // For example, 44100 Hz, 16 bits and 2 channels give 44100 * 16 / 8 * 2 = 176400 bytes per
    // second.
    const int bytesPerSecond = format.BytesPerSecond();
    g_pAudioLog->outW(L"%ls. %ld. nAudioDataSizePerSec:%d = nFrequency:%d * nQuantize:%d / 8 * nChannel:%d. ",
                      LOG_AT(L"CAudioController::PrepareProjection"), bytesPerSecond,
                      format.nFrequency, format.nQuantize, format.nChannel);
    // Each preparation replaces the earlier CAudioData, so a restart uses the format of the
    // projector that is bound now.
    delete m_pAudioData;
    m_pAudioData = new (std::nothrow) CAudioData;
    if (!m_pAudioData)
        return -2;
    m_pAudioData->SetAudioDataSizePerSec(bytesPerSecond);
    // Without reserved send lists no thread may build send buffers.
    const int initialized = m_pAudioData->Initialize();
    if (initialized != 0) {
        g_pAudioLog->outW(L"%ls call fail. nRet = %d", L"CAudioData::Initialize", initialized);
        delete m_pAudioData;
        m_pAudioData = nullptr;
        return -2;
    }
    {
        CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
        // The block counter is reset under the lock because QueueCopy increments it from producer
        // threads.
        m_nAudioBufferID = 0;
    }
    // Drift measurement starts again, so ticks and byte totals from an earlier projection are not
    // compared with the new format.
    ResetCompensation();
    return 0;
}

// ---------------------------------------------------------------------------
// The block queue

void CAudioController::FreeBlock(_TRVENGINE_AUDIOBUFFER* block)
{
    if (!block)
        return;
    // Both the PCM and the block header come from malloc or calloc in AddAudioBuffer, so free is
    // used here, not delete.
    std::free(block->pData);
    std::free(block);
}

int CAudioController::QueueCopy(_TRVENGINE_AUDIOBUFFER* copy, bool logLimit)
{
    _TRVENGINE_AUDIOBUFFER* dropped = nullptr;
    {
        CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
        // The check runs before the push, so the queue settles at 101 blocks. At 100 the new block
        // is simply added. At 101 the oldest is dropped first and the count returns to 101.
        if (m_ConvertedAudioList.size() > static_cast<size_t>(kAudioBufferLimit)) {
            dropped = m_ConvertedAudioList.front();
            m_ConvertedAudioList.pop_front();
            if (logLimit)
                g_pAudioLog->outW(L"%ls. %ld. m_ConvertedAudioList.size() > AUDIOBUFFER_LIMIT. ",
                                  LOG_AT(L"CAudioController::AddAudioBuffer"));
        }
        // Each block gets its ID under the lock, so IDs rise in queue order across all producers.
        copy->nBufferID = m_nAudioBufferID++;
        m_ConvertedAudioList.push_back(copy);
    }
    // The dropped block is freed after the lock is released, so producers and the send thread wait
    // on the lock only for the pointer moves.
    FreeBlock(dropped);
    return 0;
}

int CAudioController::AddAudioBuffer(_TRVENGINE_AUDIOBUFFER* buffer)
{
    // A block with no channels, no bytes or no PCM is rejected before anything is allocated.
    // Nothing is queued and -1 is returned.
    if (!buffer || buffer->nChannel == 0 || buffer->nDataSize == 0 || !buffer->pData) {
        g_pAudioLog->outW(L"%ls. %ld. pInputAudioBuffer=%p. ",
                          LOG_AT(L"CAudioController::AddAudioBuffer"), static_cast<void*>(buffer));
        return -1;
    }
    auto* copy = static_cast<_TRVENGINE_AUDIOBUFFER*>(std::malloc(sizeof(_TRVENGINE_AUDIOBUFFER)));
    if (!copy) {
        g_pAudioLog->outW(L"%ls call fail. nRet = %d", L"CAudioController::AddAudioBuffer", -2);
        return -2;
    }
    *copy = *buffer;
    copy->pData = static_cast<unsigned char*>(std::malloc(buffer->nDataSize));
    if (!copy->pData) {
        std::free(copy);
        g_pAudioLog->outW(L"%ls call fail. nRet = %d", L"CAudioController::AddAudioBuffer", -3);
        return -3;
    }
    std::memcpy(copy->pData, buffer->pData, buffer->nDataSize);
    return QueueCopy(copy, false);
}

int CAudioController::AddAudioBuffer(CMemList* list, int channels)
{
    if (!list || !list->GetFirstPtr() || list->GetAllSize() == 0 || channels <= 0) {
        g_pAudioLog->outW(L"%ls. %ld. pInputAudioBuffer=%p. ",
                          LOG_AT(L"CAudioController::AddAudioBuffer"), static_cast<void*>(list));
        return -1;
    }
    // calloc leaves every field the code does not set at zero. nBufferID is set later, when the
    // block is queued.
    auto* copy = static_cast<_TRVENGINE_AUDIOBUFFER*>(std::calloc(1, sizeof(_TRVENGINE_AUDIOBUFFER)));
    if (!copy) {
        g_pAudioLog->outW(L"%ls call fail. nRet = %d", L"CAudioController::AddAudioBuffer", -2);
        return -2;
    }
    const auto size = static_cast<uint32_t>(list->GetAllSize());
    // nSize counts the block header plus the PCM bytes.
    copy->nSize = size + sizeof(_TRVENGINE_AUDIOBUFFER);
    copy->nChannel = static_cast<uint16_t>(channels);
    copy->nDataSize = size;
    copy->pData = static_cast<unsigned char*>(std::malloc(size));
    if (!copy->pData) {
        std::free(copy);
        g_pAudioLog->outW(L"%ls call fail. nRet = %d", L"CAudioController::AddAudioBuffer", -3);
        return -3;
    }
    std::memcpy(copy->pData, list->GetFirstPtr(), size);
    // Only blocks from this overload log the queue-limit drop.
    return QueueCopy(copy, true);
}

int CAudioController::FetchAudioList(int count, _TRVENGINE_AUDIOBUFFERLIST** list)
{
    // Returns -1 for a null out-pointer, -2 for an empty queue and -3 when allocation fails. With
    // -2 or -3 the queue is left as it was.
    if (!list)
        return -1;
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    if (m_ConvertedAudioList.empty())
        return -2;
    if (count != -1)
        return 0;
    // A count of -1 takes every queued block.
    const size_t n = m_ConvertedAudioList.size();
    auto* out = static_cast<_TRVENGINE_AUDIOBUFFERLIST*>(
        std::malloc(sizeof(_TRVENGINE_AUDIOBUFFERLIST) + n * sizeof(_TRVENGINE_AUDIOBUFFER*)));
    if (!out)
        return -3;
    out->nSize = static_cast<uint32_t>(8 + 8 * n);
    out->nCount = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n; ++i)
        out->pBuffers[i] = m_ConvertedAudioList[i];
    // The blocks now belong to the list, so the queue drops its pointers without freeing them, and
    // DestroyAudioList frees them later.
    m_ConvertedAudioList.clear();
    *list = out;
    return 0;
}

void CAudioController::DestroyAudioList(_TRVENGINE_AUDIOBUFFERLIST* list)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < list->nCount; ++i)
        FreeBlock(list->pBuffers[i]);
    std::free(list);
}

void CAudioController::DiscardQueuedBlocks(bool lockHeld)
{
    std::deque<_TRVENGINE_AUDIOBUFFER*> discarded;
    {
        // CStLock's second argument is false when the caller already holds the lock, so the lock
        // is then not taken a second time.
        CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, !lockHeld);
        // Swapping leaves an empty queue at once, and the blocks are freed outside the lock.
        discarded.swap(m_ConvertedAudioList);
    }
    for (_TRVENGINE_AUDIOBUFFER* block : discarded)
        FreeBlock(block);
}

size_t CAudioController::QueuedBlockCountForTesting()
{
    CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
    return m_ConvertedAudioList.size();
}

// ---------------------------------------------------------------------------
// Drift compensation

void CAudioController::ResetCompensation()
{
    // Zero means "not started" for every tick field, so the next CompensateAudioData call starts a
    // fresh measurement.
    m_nLastCheckTick = 0;
    m_nLastInsertTick = 0;
    m_nAccumulated = 0;
    m_nMeasureStartTick = 0;
    m_nPendingInsertions = 0;
}

int CAudioController::CompensateAudioData(CMemList* buffer)
{
    if (!buffer)
        return -1;
    const uint64_t now = CToolMac::GetTickCount();
    // Without CAudioData the rate is 0. The block size is then 0 and no insertions are ever
    // scheduled.
    const int bytesPerSecond = m_pAudioData ? m_pAudioData->GetAudioDataSizePerSec() : 0;
    if (m_bCompensate) {
        // The first call after a reset only records the start time, and pending insertions stay at
        // 0.
        if (m_nLastCheckTick == 0) {
            m_nMeasureStartTick = TickStamp(now);
            m_nLastCheckTick = TickStamp(now);
        } else if (TicksSince(m_nLastCheckTick, now) > m_nCheckInterval) {
            g_pAudioLog->outW(L"%ls. %ld. Start checking for compensating.",
                              LOG_AT(L"CAudioController::CompensateAudioData"));
            // The measurement start is never moved by later checks, so the expected byte count
            // always covers the whole time since measuring began.
            const uint64_t measured = TicksSince(m_nMeasureStartTick, now);
            const uint64_t expected = static_cast<uint64_t>(bytesPerSecond) * measured / 1000;
            const uint64_t shortfall = expected > m_nAccumulated ? expected - m_nAccumulated : 0;
            g_pAudioLog->outW(L"%ls. %ld. DiffValue=%lld.(AccumulateValue=%lld, ExpectedValue=%lld)",
                              LOG_AT(L"CAudioController::CompensateAudioData"),
                              static_cast<long long>(shortfall), static_cast<long long>(m_nAccumulated),
                              static_cast<long long>(expected));
            // One insertion unit is a twentieth of a second of sound. At 176400 bytes/s the unit
            // is 8820 bytes, so a shortfall of 18000 bytes gives 2 insertions.
            const uint64_t block = static_cast<uint64_t>(bytesPerSecond / 20);
            uint64_t count = block ? shortfall / block : 0;
            // The insertions are capped at the number of insert intervals in one check interval:
            // with the defaults, 720000 / 60000 = 12.
            count = std::min(count, m_nCheckInterval / m_nInsertInterval);
            g_pAudioLog->outW(L"%ls. %ld. Count of compensating = %lld.",
                              LOG_AT(L"CAudioController::CompensateAudioData"), static_cast<long long>(count));
            m_nLastCheckTick = TickStamp(now);
            m_nPendingInsertions = count;
            // Clearing the last insertion tick lets the first of the new insertions happen in the
            // same call.
            m_nLastInsertTick = 0;
        }
        if (m_nPendingInsertions > 0 &&
            (m_nLastInsertTick == 0 || TicksSince(m_nLastInsertTick, now) > m_nInsertInterval)) {
            const unsigned long size = buffer->GetAllSize();
            g_pAudioLog->outW(L"%ls. %ld. Start compensating(%lld). datasize=%d.",
                              LOG_AT(L"CAudioController::CompensateAudioData"),
                              static_cast<long long>(m_nPendingInsertions), static_cast<int>(size));
            if (size > 0)
                buffer->AddData(buffer->GetFirstPtr(), static_cast<int>(size));
            g_pAudioLog->outW(L"%ls. %ld. End compensating. datasize=%ld.",
                              LOG_AT(L"CAudioController::CompensateAudioData"), static_cast<long>(buffer->GetAllSize()));
            m_nLastInsertTick = TickStamp(now);
            --m_nPendingInsertions;
        }
    }
    // The total includes any inserted bytes and is kept even when compensation is off. Padded
    // bytes therefore count toward closing the shortfall at the next check.
    m_nAccumulated += buffer->GetAllSize();
    return 0;
}

// ---------------------------------------------------------------------------
// The send thread

int CAudioController::WaitForSendingAudioData()
{
    CProjector* projector = Projector();
    int result = 0;
    // The loop runs only while the projector is connected and still sending earlier audio. Without
    // a projector it returns 0 at once.
    while (projector && projector->IsConnected() && projector->IsNowAudioSending()) {
        if (IsKillThread()) {
            result = -1;
            break;
        }
        if (m_pAudioEvent)
            m_pAudioEvent->WaitForSignal(m_nWaitSendInterval.load());
        else
            SleepThread(m_nWaitSendInterval.load());
    }
    // Kill is checked again when the loop ends because sending stopped, so a stop that arrives
    // together with a resumed send still returns -1.
    if (result == 0 && IsKillThread() && projector && projector->IsConnected() && projector->IsNowAudioSending())
        result = -1;
    if (m_pAudioEvent)
        m_pAudioEvent->ResetSignal();
    return result;
}

int CAudioController::Run(void*)
{
    SetRunThread(true);
    // StartProjection polls this flag. It is set only after the run flag, so StopProjection, which
    // checks the run flag, can always see the thread as running.
    m_bThreadStarted = true;
    StartCapture();
    if (IsEnableAudioDriver())
        EnableAudioDriver(true);
    // Sound captured before the loop starts is discarded, so the first send carries only fresh
    // data.
    DestroyAccumulatedData();
    int result = 0;
    uint64_t carry = 0;
    bool nonSend = false;
    m_nLastSendEndTick = 0;
    m_cAudioRecorder.InitAudioTime();

    for (;;) {
        const int configured = m_nAudioInterval.load();
        LogIntervalOnce(configured);
        const int interval = EffectiveAudioInterval(configured);
        // The carry from the last cycle shortens this sleep, which keeps the cycles close to the
        // interval apart.
        SleepThread(interval - static_cast<int>(carry));
        if (IsKillThread())
            break;
        // While paused, the thread still wakes every interval so that it can see a kill, but it
        // captures and sends nothing.
        if (IsPauseThread()) {
            carry = 0;
            continue;
        }
        CProjector* projector = Projector();
        const bool nowNonSend = projector && projector->IsNonSendPconData();
        // Discarding happens only on the change from non-send back to send, so blocks gathered
        // while sending was held back are dropped.
        if (nowNonSend != nonSend) {
            nonSend = nowNonSend;
            if (!nonSend)
                DestroyAccumulatedData();
        }
        if (nonSend) {
            carry = 0;
            continue;
        }
        if (!CPerformanceInfo::CanAudioSending()) {
            carry = 0;
            // While audio sending is not allowed, drift measurement restarts, so the gap is not
            // counted as missing sound.
            ResetCompensation();
            continue;
        }

        m_cAudioRecorder.InitAudioTime();
        const uint64_t start = CToolMac::GetTickCount();
        uint64_t bytes = 0;
        m_cAudioRecorder.StartRecordAudioTime(kSlotCapture);
        result = CaptureAudio();
        m_cAudioRecorder.StopRecordAudioTime(kSlotCapture);
        if (result != 0) {
            g_pAudioLog->outW(L"%ls call CaptureAudio() fail. nRet = %d", L"CAudioController::Run", result);
        } else {
            _TRVENGINE_AUDIOBUFFERLIST* list = nullptr;
            m_cAudioRecorder.StartRecordAudioTime(kSlotFetch);
            // Without CAudioData the fetch is treated like an empty queue, and the cycle only
            // records its timing.
            const int fetched = m_pAudioData ? FetchAudioList(m_pAudioData->GetLastBufferID(), &list) : -2;
            m_cAudioRecorder.StopRecordAudioTime(kSlotFetch);
            if (fetched == 0 && list) {
                m_cAudioRecorder.StartRecordAudioTime(kSlotJoin);
                CMemList* sendData = m_pAudioData->CreateSendData(list);
                m_cAudioRecorder.StopRecordAudioTime(kSlotJoin);
                if (!sendData) {
                    g_pAudioLog->outW(L"%ls call CreateSendData() fail.", L"CAudioController::Run");
                } else if (const int compensated = CompensateAudioData(sendData); compensated != 0) {
                    g_pAudioLog->outW(L"%ls call CompensateAudioData() fail. nRet = %d", L"CAudioController::Run",
                                      compensated);
                } else {
                    m_cAudioRecorder.StartRecordAudioTime(kSlotWait);
                    const int waited = WaitForSendingAudioData();
                    m_cAudioRecorder.StopRecordAudioTime(kSlotWait);
                    if (waited != 0) {
                        g_pAudioLog->outW(L"%ls. %ld. WaitForSendingAudioData is stoped. ",
                                          LOG_AT(L"CAudioController::Run"));
                    } else if (projector) {
                        m_cAudioRecorder.StartRecordAudioTime(kSlotSend);
                        result = projector->SendAudioData(sendData);
                        m_cAudioRecorder.StopRecordAudioTime(kSlotSend);
                        // The byte count is recorded whether or not SendAudioData succeeds.
                        bytes = sendData->GetAllSize();
                        if (result != 0)
                            g_pAudioLog->outW(L"%ls call SendAudioData() fail. nRet = %d", L"CAudioController::Run",
                                              result);
                    }
                }
            }
            // Runs on every path after a successful capture. A list left null by a failed fetch is
            // accepted.
            DestroyAudioList(list);
        }
        const uint64_t now = CToolMac::GetTickCount();
        const uint64_t cycle = now - start;
        // This cycle's duration becomes the next cycle's carry, capped as in SleepAfterCycle.
        carry = std::min<uint64_t>(cycle, static_cast<uint64_t>(interval - kMinimumSleep));
        m_cAudioRecorder.AddAudioTime(kSlotEndTick, static_cast<unsigned long>(now));
        // The first cycle after start records 0 here, because the previous end tick is still 0.
        const uint64_t sincePrevious = m_nLastSendEndTick ? TicksSince(m_nLastSendEndTick, now) : 0;
        m_cAudioRecorder.AddAudioTime(kSlotSincePrevious, static_cast<unsigned long>(sincePrevious));
        m_cAudioRecorder.AddAudioTime(kSlotBytes, static_cast<unsigned long>(bytes));
        m_cAudioRecorder.AddAudioTime(kSlotCycle, static_cast<unsigned long>(cycle));
        m_cAudioRecorder.OutputAudioTime(0);
        m_nLastSendEndTick = TickStamp(now);
    }

    EndCapture();
    g_pAudioLog->outW(L"End Capture.");
    // The driver flag is cleared before the driver is switched back, so the dongle and WebRTC
    // settings stop allowing audio first.
    SetEnableAudioDriver(false);
    EnableAudioDriver(false);
    // The run flag is cleared before the owner is notified, so StopProjection's poll ends and a
    // new StartProjection sees the thread as stopped.
    SetRunThread(false);
    if (m_pOwner)
        m_pOwner->CallbackMessage(kNoticeAllThreadsEnded, nullptr, 0);
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

int CAudioController::StartProjection()
{
    // Marten mode has no send thread. Starting only switches the capture mode and turns on the
    // driver.
    if (IsMartenMode()) {
        StartMartenMode();
        EnableAudioDriver(true);
        return 0;
    }
    if (!IsRunThread()) {
        {
            CStLock lock(&sSYNCRO_NAME_AUDIOCONTROL, true);
            // The flags are cleared together under the lock, so a kill or pause left from an
            // earlier run cannot end or hold the new thread.
            m_bRunThread = false;
            m_bKillThread = false;
            m_bPauseThread = false;
        }
        if (PrepareProjection() != 0)
            return -2;
        g_pAudioLog->outW(L"%ls. %ld. PrepareProjection is Finished. ",
                          LOG_AT(L"CAudioController::StartProjection"));
        // A thread of an earlier projection that ended on its own is joined first.
        DeleteThread();
        m_bThreadStarted = false;
        if (CreateThread(0, this) != 0)
            return -3;
        // Waits in 100 ms steps until Run has set its run flag, so calls made right after this
        // return see the thread as running.
        while (!m_bThreadStarted.load())
            CToolMac::Sleep(100);
        SetPriority(2);
        return 0;
    }
    // When the thread is already running, only a paused thread that is not being killed is
    // resumed. A thread that is already running and not paused gives -1.
    if (IsPauseThread() && !IsKillThread()) {
        SetPauseThread(false);
        return 0;
    }
    return -1;
}

int CAudioController::StopProjection()
{
    if (IsMartenMode()) {
        EnableAudioDriver(false);
        EndMartenMode();
        return 0;
    }
    if (IsRunThread()) {
        g_pAudioLog->outW(L"%ls. %ld. start. ", LOG_AT(L"CAudioController::StopProjection"));
        SetKillThread(true);
        // Polls every 100 ms until Run has left its loop and cleared the run flag. Only then is
        // the thread joined.
        while (IsRunThread())
            CToolMac::Sleep(100);
        DeleteThread();
        g_pAudioLog->outW(L"%ls. %ld. end. ", LOG_AT(L"CAudioController::StopProjection"));
    }
    return 0;
}

int CAudioController::PauseProjection()
{
    if (!IsRunThread())
        return -1;
    if (IsPauseThread())
        return 0;
    SetPauseThread(true);
    return 0;
}

// ---------------------------------------------------------------------------
// Parameters

int CAudioController::SetAudioParametersInfo(int id, void* record, int size)
{
    // Other parameter ids are ignored and return success.
    if (id != kParamAudioTransfer)
        return 0;
    g_pAudioLog->outW(L"%ls. %ld. Parameter is TRVENGINE_PARAMINFO_COMMONDATA",
                      LOG_AT(L"CAudioController::SetAudioParametersInfo"));
    if (!record)
        return 0;
    const int value = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(record)->nData;
    // Any nonzero value means enable. When that matches the current flag, nothing is switched.
    if ((value != 0) == IsEnableAudioDriver()) {
        g_pAudioLog->outW(L"%ls. %ld. Not Change",
                          LOG_AT(L"CAudioController::SetAudioParametersInfo"));
        return 0;
    }
    SetEnableAudioDriver(value != 0);
    // The global flag is already updated at this point. The driver is switched at once only while
    // the thread runs; otherwise Run switches it on start.
    if (IsRunThread()) {
        const bool switched = EnableAudioDriver(value != 0);
        // After the driver is enabled, data captured before the switch is discarded.
        if (value != 0)
            DestroyAccumulatedData();
        if (!switched)
            return -2;
    }
    return 0;
}

int CAudioController::GetAudioParametersInfo(int id, void* record, int* size)
{
    if (id != kParamAudioDriverState)
        return 0;
    if (!size)
        return -5;
    // A null record is a size query: the required size is written and success is returned.
    if (!record) {
        *size = sizeof(TRVENGINE_PARAMINFO_COMMONDATA);
        return 0;
    }
    if (*size != static_cast<int>(sizeof(TRVENGINE_PARAMINFO_COMMONDATA)))
        return -5;
    auto* info = static_cast<TRVENGINE_PARAMINFO_COMMONDATA*>(record);
    // The state reports 1 when the driver is not installed, 2 when it is installed but not loaded,
    // and 0 when it is loaded.
    if (!IsAudioDriverInstalled())
        info->nData = 1;
    else if (!IsAudioDriverLoaded())
        info->nData = 2;
    else
        info->nData = 0;
    return 0;
}

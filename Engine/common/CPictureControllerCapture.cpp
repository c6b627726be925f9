// The picture controller's capture thread: the cycle, the decision whether a
// picture is due, one capture with its resize and encoding, the wait for the
// projectors' send threads and the hand-over of the encoded frame.
#include <algorithm>
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"
#include <cwchar>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
#include "Engine/common/CAttachManager.h"
#include "Engine/common/CDIB.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEncodeChunk.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CPictureController.h"
#include "Engine/common/CPictureData.h"
#include "Engine/common/CProjector.h"
#include "Engine/common/CRectList.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/TickStamp.h"
#include "Engine/common/ControllerLog.h"

// ---- flags ---------------------------------------------------------------

bool CPictureController::IsRunThread()
{
    // Reads the run flag under the shared flag mutex, as every setter writes it; the pause and
    // kill readers below load their atomics without taking it.
    CStLock lock(&gSYNCRO_PICTURECONTROL, true);
    return m_bRunThread.load();
}

bool CPictureController::IsPauseThread() { return m_bPauseThread.load(); }
bool CPictureController::IsKillThread() { return m_bKillThread.load(); }

void CPictureController::SetRunThread(bool run)
{
    CStLock lock(&gSYNCRO_PICTURECONTROL, true);
    m_bRunThread = run;
}

void CPictureController::SetPauseThread(bool pause)
{
    CStLock lock(&gSYNCRO_PICTURECONTROL, true);
    m_bPauseThread = pause;
}

void CPictureController::SetKillThread(bool kill)
{
    CStLock lock(&gSYNCRO_PICTURECONTROL, true);
    m_bKillThread = kill;
}

void CPictureController::SleepThread(unsigned long milliseconds)
{
    // The millisecond count is narrowed to unsigned int for CToolMac::Sleep.
    CToolMac::Sleep(static_cast<unsigned int>(milliseconds));
}

// ---- start, pause, stop --------------------------------------------------

int CPictureController::StartProjection()
{
    // A thread that already runs is not started twice: it is only resumed when paused and not
    // being killed, and 0 comes back either way.
    if (IsRunThread()) {
        if (IsPauseThread() && !IsKillThread())
            SetPauseThread(false);
        return 0;
    }
    // Every flag is lowered before the thread exists, so Run starts from a clean state and only it
    // raises the run flag.
    SetRunThread(false);
    SetKillThread(false);
    SetPauseThread(false);
    m_bAllCapture = true;
    m_bThreadStarted = false;
    // When the thread cannot be created, -2 comes back with all flags still lowered.
    if (CreateThread(0, this) != 0)
        return -2;
    // Polls every 100 ms until Run has raised m_bThreadStarted, which it does just after the run
    // flag, so a caller returning from here sees IsRunThread true.
    while (!m_bThreadStarted.load())
        SleepThread(100);
    SetPriority(1);
    return 0;
}

int CPictureController::PauseProjection()
{
    // Only a running capture thread can be paused; -1 otherwise.
    if (!IsRunThread())
        return -1;
    if (!IsPauseThread())
        SetPauseThread(true);
    return 0;
}

int CPictureController::StopProjection()
{
    // Nothing to stop when the thread neither runs nor was started.
    if (!IsRunThread() && !m_bThreadStarted.load())
        return 0;
    // Run sees the kill flag after its sleep, and WaitForSendingData sees it while waiting; this
    // loop gives Run up to 19 pauses of 100 ms to lower the run flag, then one more pause, and
    // then deletes the thread whether or not it ended.
    SetKillThread(true);
    for (int i = 0; i < 19 && IsRunThread(); ++i)
        SleepThread(100);
    SleepThread(100);
    DeleteThread();
    m_bThreadStarted = false;
    // With the thread gone, the conditions and status records are released and every piece of
    // capture state is reset, so m_nPrevProjectionMode of -1 makes the next run's first decision
    // act like a first start; StartProjection raises m_bAllCapture again.
    RemovePictureData();
    ClearProjectorStatus();
    m_ullLastNewFrameTime = 0;
    m_ullLastSendTime = 0;
    m_nPrevProjectionMode = -1;
    m_bAllCapture = false;
    m_bConditionChanged = false;
    m_bDisplayRefresh = false;
    m_bWaitingImage = false;
    m_bPrepared = false;
    m_bPauseImageMode = false;
    m_bPauseSnapshot = false;
    m_bStillFrameOwed = false;
    m_bResizeFailing = false;
    // Areas carried over from idle thumbnails belong to the stopped stream and are dropped.
    m_pCarriedChanges->Clear();
    PJ_LOG(L"Stop Projection.");
    return 0;
}

bool CPictureController::StillRunning()
{
    // Logs only when the thread still runs, so a disconnect check that finds it stopped stays
    // silent.
    const bool running = IsRunThread();
    if (running)
        PJ_LOG(L"DisconnectCheck: PictureController(%p) is running", static_cast<void*>(this));
    return running;
}

// -1 when no display is bound; otherwise the display's own result.
int CPictureController::StartCapture() { return m_pDisplay ? m_pDisplay->StartCapture() : -1; }
int CPictureController::EndCapture() { return m_pDisplay ? m_pDisplay->EndCapture() : -1; }

// ---- the cycle -----------------------------------------------------------

int CPictureController::Run(void*)
{
    // The result handed to ExitThread: the last capture's result, or -1 when the display setting
    // could not be read.
    int result = -1;
    uint64_t wakeTime = CToolMac::GetTickCount();
    SetRunThread(true);
    // Raised after the run flag so StartProjection's wait ends only when IsRunThread is already
    // true.
    m_bThreadStarted = true;
    StartCapture();
    PJ_LOG(L"Start Capture.");
    m_cPerformanceRecorder.InitRecorder();

    while (true) {
        // A clock that went back since the last wake (another clock installed,
        // a tick count that wrapped) counts as no time passed: a cycle never
        // sleeps longer than its interval, however far the clocks differ.
        const int64_t sinceWake = static_cast<int64_t>(CToolMac::GetTickCount() - wakeTime);
        // Example: a cycle whose work took 20 ms gives elapsed 20; a negative difference gives 0,
        // and anything above an hour is capped at one hour.
        const int elapsed = static_cast<int>(std::clamp<int64_t>(sinceWake, 0, 60 * 60 * 1000));
        const bool qualityController = IsUsingQualityController();
        int interval = m_nCaptureInterval;
        // Example: 15 frames per second gives 1000 / 15 = 66 ms; the max with 1 keeps a rate of 0
        // from dividing by zero.
        if (qualityController)
            interval = 1000 / static_cast<int>(std::max(1u, m_stQualityLevel.FPS));
        else if (m_pPerformanceInfo)
            interval = m_pPerformanceInfo->GetCaptureInterval(m_nUpdateArea, m_nTargetPlatform);
        // The resend interval is refreshed every cycle from the performance settings, for
        // DeceideResendType.
        if (m_pPerformanceInfo)
            m_nResendInterval = m_pPerformanceInfo->GetResendInterval(m_nTargetPlatform);
        m_nCaptureInterval = interval;
        // With quality control the cycle follows the frame rate; without it a
        // cycle never takes less than 33 ms.
        int sleep = qualityController ? std::max(0, interval - elapsed) : interval;
        if (!qualityController && interval + elapsed < kMinimumCycleMs)
            sleep = std::max(0, kMinimumCycleMs - elapsed);
        SleepThread(static_cast<unsigned long>(sleep));
        wakeTime = CToolMac::GetTickCount();

        // Kill is looked at only after the sleep, so a stop waits up to one interval for it.
        if (IsKillThread())
            break;
        // While paused no picture is captured, but thumbnails for the master still go out, without
        // the cycle lock.
        if (IsPauseThread()) {
            SendIdleThumbnailKeepingChanges();
            continue;
        }

        // Held through the client-resolution and relation-map bookkeeping and the decision whether
        // a picture is due, so a preparation on the controller's thread cannot interleave with
        // them.
        std::unique_lock cycle(m_mtxCycle);
        ConfirmClientResolutionStatus();
        ResetRelationMap();
        UpdateClientResolution();
        UpdateMultiMimimumClientResolution();
        ReleaseNoUsePictureDatas();

        int partition = 1;
        // The first attached projector's partition feeds the quality setting; 1 with none
        // attached.
        if (const ProjectorLeaseList::Leases attached = Attached(); !attached.empty())
            partition = attached.front()->GetPicturePartition();
        UpdateQualitySettingByBandWidth(CPerformanceInfo::GetBandwidthControlEnum(), IsPriorQuality(), partition);
        UpdateBandWidth();

        m_nUpdateArea = 0;
        // The previous non-send state is kept so CaptureProccess learns whether it changed, which
        // makes that capture take the whole picture.
        const bool nonSendBefore = m_bNonSend;
        bool nonSend = false;
        if (RequireCaptureProccess(&nonSend)) {
            m_bNonSend = nonSend;
            // Released before CaptureProccess, whose CaptureCycle locks the same non-recursive
            // mutex itself.
            cycle.unlock();
            result = CaptureProccess(nonSend != nonSendBefore);
            continue;
        }
        m_bNonSend = nonSend;
        // No picture is due but the controller is in the non-send state: the display setting is
        // still refreshed when the resolution changed, a refresh is pending or the state just
        // changed.
        if (nonSend && m_pDisplay) {
            const bool nonSendChanged = nonSend != nonSendBefore;
            if (m_pDisplay->IsChangeResolution() || m_bDisplayRefresh || nonSendChanged) {
                if (!m_pDisplay->UpdateDisplaySetting()) {
                    // Left through the normal ending, so capture ends, the
                    // run flag drops and the end is reported.
                    result = -1;
                    break;
                }
            }
        }
        cycle.unlock();
        // A cycle that captured nothing still sends a due thumbnail, outside the cycle lock.
        SendIdleThumbnailKeepingChanges();
    }

    EndCapture();
    SetRunThread(false);
    if (m_pAttachManager)
        m_pAttachManager->CallbackMessage(kNoticeThreadEnded, nullptr, 0);
    // Reports the result to the thread; the return after it is only reached if ExitThread returns.
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

namespace {

// A restart the projector ordered, or a stream begun anew: either starts with
// a screen format and a whole picture.
bool TakeRestart(CProjector& p)
{
    // A restart request is consumed here by moving it to kInCapture, so it is counted in one cycle
    // only.
    if (p.IsReceivedServerControl()) {
        p.ReceiveServerControl(ServerControlState::kInCapture);
        return true;
    }
    return p.IsScreenFormatOwed() && p.CanSendToProjector();
}

} // namespace

bool CPictureController::RequireCaptureProccess(bool* nonSend)
{
    // The leases are held for both passes below, so every projector examined stays attached until
    // this returns.
    const ProjectorLeaseList::Leases attached = Attached();
    bool nonSendState = false;
    int collected = 0;
    int serverControl = 0;
    bool anyMayReceive = false;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        // Disconnected projectors vote no mode and their status record is left as it was.
        if (!p->IsConnected())
            continue;
        // A projector paused for server control votes no mode and no restart, but its status is
        // still written below.
        if (!p->IsPausedForServerControl()) {
            int mode = 0;
            if (p->GetProjectionMode(&mode) == 0) {
                // Example: mode 17 (live with the sub-mode bit) becomes 1, and outside a
                // presentation it is turned into waiting, 2.
                const bool subMode = (mode & kSubModeBit) != 0;
                mode &= ~kSubModeBit;
                if (subMode && !CToolMac::IsPresentation())
                    mode = kModeWaiting;
                // The modes of all projectors are OR-ed; a projector whose mode could not be read
                // adds nothing.
                collected |= mode;
            }
            if (TakeRestart(*p))
                ++serverControl;
        }
        bool mayReceive = p->CanSendToProjector() && !p->IsNowMovieSending() && !p->IsNowReconnecting();
        // One projector with non-send data puts the whole controller in the non-send state and
        // itself out of this frame.
        if (p->IsNonSendPconData()) {
            nonSendState = true;
            mayReceive = false;
        }
        // Written for every connected projector every cycle; SendPictureData reads it through
        // IsEnableToSendData.
        SetProjectorStatus(p->GetProjectorID(), mayReceive);
        anyMayReceive = anyMayReceive || mayReceive;
    }
    // The non-send state is reported even when no picture is due.
    if (nonSend)
        *nonSend = nonSendState;
    // When no mode was voted or no projector may receive, nothing below runs: the previous mode
    // and the owed flags stay as they were.
    if (collected == 0 || !anyMayReceive)
        return false;

    bool allCapture = false;
    bool conditionChanged = false;
    bool displayRefresh = false;
    bool waitingImage = false;
    for (const auto& lease : attached) {
        CProjector* p = lease.get();
        if (!p->IsConnected())
            continue;
        // A projector's request for a whole picture is consumed here.
        if (p->RequireAllCapture()) {
            allCapture = true;
            p->ClearRequireAllCapture();
        }
        // A master projector whose partition differs from the controller's changes it, and the
        // next frame is whole and reconfigures every frame buffer.
        if (p->GetTRV10MasterPrj() && p->GetPicturePartition() != m_nPicturePartition) {
            UpdatePartition(p->GetPicturePartition());
            allCapture = true;
            conditionChanged = true;
        }
    }

    // Live outranks waiting, waiting outranks pause: collected 6 gives waiting, 5 gives live.
    int mode = kModePause;
    if (collected & kModeLive)
        mode = kModeLive;
    else if (collected & kModeWaiting)
        mode = kModeWaiting;
    // An enabled display without an enabled desktop always shows the waiting picture, even to live
    // projectors.
    if (m_pDisplay && m_pDisplay->IsEnabledDisplay() && !m_pDisplay->IsEnableDesktop())
        mode = kModeWaiting;

    bool due = false;
    // A restart always gets a whole picture; in waiting mode that picture is the waiting one.
    if (serverControl > 0) {
        due = true;
        allCapture = true;
        if (mode == kModeWaiting)
            waitingImage = true;
    }
    // Live is due every cycle; leaving the pause picture or the waiting picture forces a display
    // refresh.
    switch (mode) {
    case kModeLive:
        if (m_bPauseImageMode) {
            m_bPauseImageMode = false;
            displayRefresh = true;
        }
        due = true;
        if (m_nPrevProjectionMode == kModeWaiting)
            displayRefresh = true;
        m_nPrevProjectionMode = kModeLive;
        break;
    case kModeWaiting:
        // The waiting picture is due only when the mode is entered or an earlier attempt failed;
        // otherwise the cycle sends nothing.
        if (m_nPrevProjectionMode != kModeWaiting || m_bStillFrameOwed) {
            due = true;
            allCapture = true;
            waitingImage = true;
            m_nPrevProjectionMode = kModeWaiting;
        }
        m_bPauseImageMode = false;
        break;
    default:
        // Entering pause from live or from a fresh start takes a desktop snapshot; from waiting
        // the display is also refreshed; an owed pause picture is tried again.
        if (m_nPrevProjectionMode == kModeLive || m_nPrevProjectionMode == -1) {
            due = true;
            allCapture = true;
            m_bPauseSnapshot = true;
        } else if (m_nPrevProjectionMode == kModeWaiting) {
            due = true;
            allCapture = true;
            m_bPauseSnapshot = true;
            displayRefresh = true;
        } else if (m_bStillFrameOwed) {
            due = true;
            allCapture = true;
        }
        // A whole-picture request from a restart, a projector or a partition change makes a pause
        // cycle due too.
        if (allCapture)
            due = true;
        m_bPauseImageMode = true;
        m_nPrevProjectionMode = kModePause;
        break;
    }

    // The waiting choice is replaced each time, while the other requests are OR-ed in and stay
    // until a capture consumes them.
    m_bWaitingImage = waitingImage;
    m_bAllCapture = m_bAllCapture || allCapture;
    m_bDisplayRefresh = m_bDisplayRefresh || displayRefresh;
    m_bConditionChanged = m_bConditionChanged || conditionChanged;
    return due;
}

// One capture's state while it runs: the cycle lock, which the capture lets
// go of only around the waits for the send threads and the thumbnail, what
// the frame is made from, and the times of its steps for the performance log.
struct CPictureController::CaptureCycle {
    // Locks m_mtxCycle for the capture and records the preparation count, which LetGo compares
    // after every release.
    explicit CaptureCycle(CPictureController& controller)
        : owner(controller), lock(controller.m_mtxCycle), generation(controller.m_nConditionsGeneration)
    {
    }

    // Runs `call` without the cycle lock; false when the conditions were
    // prepared again meanwhile: this frame is given up and the next one is
    // captured whole.
    template <class Call>
    bool LetGo(Call&& call)
    {
        // Another thread may take m_mtxCycle and prepare new conditions while it is released here.
        lock.unlock();
        call();
        lock.lock();
        // The same count means the conditions this capture holds are still the current ones.
        if (owner.m_nConditionsGeneration == generation)
            return true;
        // The frame is given up; the next capture takes the whole picture for the new conditions.
        owner.m_bAllCapture = true;
        return false;
    }

    // Waits for the send threads to finish the frames lent to them; false
    // when the wait was ended or the frame given up.
    bool WaitForSends()
    {
        const uint64_t before = CToolMac::GetTickCount();
        bool ok = false;
        // A wait that succeeded still counts as failed when the conditions were replaced
        // meanwhile.
        if (!LetGo([&] { ok = owner.WaitForSendingData() == 0; }))
            ok = false;
        // Adds up over every wait of the capture, for slot 11 of the performance record.
        waited += CToolMac::GetTickCount() - before;
        return ok;
    }

    CPictureController& owner;
    std::unique_lock<std::mutex> lock;
    const uint64_t generation;
    bool bandwidthControl = false;
    uint64_t waited = 0;
    bool whole = false;
    bool displayChanged = false;
    CDIB* image = nullptr;
    CRectList* rects = nullptr;
    uint64_t captureStart = 0;
    uint64_t sourceStart = 0;
    uint64_t updateStart = 0;
    uint64_t resizeStart = 0;
    uint64_t encodeStart = 0;
    uint64_t encodeEnd = 0;
    uint64_t sendStart = 0;
};

int CPictureController::CaptureProccess(bool nonSendChanged)
{
    // No capture without an enabled display.
    if (!m_pDisplay || !m_pDisplay->IsEnabledDisplay())
        return -1;
    CaptureCycle cycle(*this);
    m_cPerformanceRecorder.InitCaptureTime();
    cycle.bandwidthControl = CPerformanceInfo::UseBandwidthControl();
    // Example of the waits: with bandwidth control and double buffering the capture waits here and
    // after encoding; with bandwidth control alone, here and before encoding; without it, before
    // and after encoding.
    if (cycle.bandwidthControl && !cycle.WaitForSends())
        return -4;

    cycle.captureStart = CToolMac::GetTickCount();
    if (!DecideCaptureExtent(cycle, nonSendChanged))
        return -1;
    cycle.sourceStart = CToolMac::GetTickCount();
    if (const std::optional<int> ended = TakePictureSource(cycle))
        return *ended;
    cycle.updateStart = CToolMac::GetTickCount();
    // No condition has anything to send: the resend state is fully reset and 11 comes back.
    if (!UpdateActivePictureDatas(cycle)) {
        ResetResendInfo(true);
        return kCaptureNothingToResend;
    }
    cycle.resizeStart = CToolMac::GetTickCount();
    if (!ResizeActivePictureDatas())
        return ResizeFailed();

    // A failed wait (kill, or conditions replaced) ends the capture with -4 before anything is
    // lent.
    if (!(m_bDoubleBuffer && cycle.bandwidthControl) && !cycle.WaitForSends())
        return -4;
    cycle.encodeStart = CToolMac::GetTickCount();
    EncodeWithQuality(cycle.captureStart);
    cycle.encodeEnd = CToolMac::GetTickCount();
    if ((m_bDoubleBuffer || !cycle.bandwidthControl) && !cycle.WaitForSends())
        return -4;

    cycle.sendStart = CToolMac::GetTickCount();
    // Reached only after every wait succeeded under the same conditions.
    HandOverFrame(cycle);
    RecordSentFrame(cycle);
    return kCaptureSent;
}

bool CPictureController::DecideCaptureExtent(CaptureCycle& cycle, bool nonSendChanged)
{
    // The whole-picture request is consumed by this capture, and a partial resend in progress is
    // reset.
    if (m_bAllCapture) {
        m_bAllCapture = false;
        cycle.whole = true;
        ResetResendInfo(false);
    }
    // A resolution change, a pending refresh or a change of the non-send state makes the frame
    // whole and marks the conditions changed, so SendPictureData reconfigures every frame buffer;
    // only a real resolution change is passed on as displayChanged.
    if (m_pDisplay->IsChangeResolution() || m_bDisplayRefresh || nonSendChanged) {
        cycle.displayChanged = m_pDisplay->IsChangeResolution();
        cycle.whole = true;
        m_bConditionChanged = true;
        m_bDisplayRefresh = false;
        // An unreadable display setting ends the capture with -1.
        if (!m_pDisplay->UpdateDisplaySetting())
            return false;
        UpdateDisplaySize(m_pDisplay->GetWidth(), m_pDisplay->GetHeight(), m_pDisplay->GetBpp());
        ResetResendInfo(false);
    }
    return true;
}

std::optional<int> CPictureController::TakePictureSource(CaptureCycle& cycle)
{
    // The pause picture wins when both still pictures are asked for.
    if (!m_bWaitingImage && !m_bPauseImageMode)
        return TakeDisplayCapture(cycle);
    if (m_bPauseImageMode)
        return TakePausePicture(cycle);
    return TakeWaitingPicture(cycle);
}

std::optional<int> CPictureController::TakeDisplayCapture(CaptureCycle& cycle)
{
    // The pause picture and the display's JPEG buffer are let go before a live capture.
    m_pDisplay->ReleasePauseDIB();
    m_pDisplay->DeleteJpegBuffer();
    // A failed capture ends with -2, a missing image or list with -3.
    if (m_pDisplay->DoCapture(cycle.whole) != 0)
        return -2;
    cycle.image = m_pDisplay->GetDisplayImage();
    cycle.rects = m_pDisplay->GetUpdateRectList(cycle.whole);
    if (!cycle.image || !cycle.rects)
        return -3;
    // The thumbnail is sent without the cycle lock; -4 when the conditions were prepared again
    // meanwhile.
    if (!cycle.LetGo([&] { SendThumbnailKeepingChanges(cycle.rects); }))
        return -4;
    AddCarriedChanges(cycle.rects, cycle.whole);
    // Resends are considered unless bandwidth control is on and its setting forbids them; when
    // forbidden, an empty capture goes on and may end as nothing to resend.
    const bool resendAllowed = !cycle.bandwidthControl || CPerformanceInfo::GetReSendDuringBandwidthControl();
    if (resendAllowed) {
        // New changes cancel a resend; with none, a cycle whose resend interval has not passed
        // records an empty frame and ends with 12, while a due resend goes on with the resend
        // areas.
        if (cycle.rects->Size() > 0) {
            ResetResendInfo(false);
        } else if (DeceideResendType() == kResendTypeNone) {
            RecordEmptyFrame();
            return kCaptureNoChange;
        }
    }
    return std::nullopt;
}

void CPictureController::AddCarriedChanges(CRectList* rects, bool whole)
{
    // Nothing was carried over.
    if (m_pCarriedChanges->GetList().empty())
        return;
    // A whole frame already covers the carried areas, so they are only added to a partial one;
    // they are dropped either way.
    if (!whole) {
        for (const tagRECT* rect : m_pCarriedChanges->GetList())
            rects->Add(rect);
    }
    m_pCarriedChanges->Clear();
}

std::optional<int> CPictureController::TakePausePicture(CaptureCycle& cycle)
{
    // A snapshot that failed is taken again when the pause picture is
    // tried again.
    if (m_bPauseSnapshot && m_pDisplay->StoreImageOfDesktopWindow() == 0)
        m_bPauseSnapshot = false;
    cycle.image = m_pDisplay->GetPauseImage();
    cycle.rects = m_pDisplay->GetPauseRectList();
    if (!cycle.image || !cycle.rects)
        return StillFrameMissing(L"pause picture (the snapshot of the desktop)");
    // The conditions are sized to the pause picture's own width, height and depth through the same
    // call the waiting picture uses.
    UpdateDisplaySizeForWaiting(cycle.image->GetWidth(), cycle.image->GetHeight(), cycle.image->GetBpp());
    return std::nullopt;
}

std::optional<int> CPictureController::TakeWaitingPicture(CaptureCycle& cycle)
{
    m_pDisplay->ReleasePauseDIB();
    m_pDisplay->DeleteJpegBuffer();
    cycle.image = m_pDisplay->GetWaitingImage();
    cycle.rects = m_pDisplay->GetWaitingRectList();
    if (!cycle.image || !cycle.rects) {
        // The relative path and the message are written into fixed buffers; swprintf cuts a longer
        // message at 300 characters.
        wchar_t path[260] = {};
        m_pDisplay->WaitingImageRelativePath(path, 260);
        wchar_t what[300] = {};
        std::swprintf(what, 300, L"waiting picture %ls", path);
        return StillFrameMissing(what);
    }
    UpdateDisplaySizeForWaiting(cycle.image->GetWidth(), cycle.image->GetHeight(), cycle.image->GetBpp());
    return std::nullopt;
}

bool CPictureController::UpdateActivePictureDatas(const CaptureCycle& cycle)
{
    for (CPictureData* d : m_listPictDataActive) {
        int r;
        // During a resend each condition rebuilds its areas from its own resend state and takes
        // the current image as its source.
        if (m_nResendType != kResendTypeNone) {
            r = d->UpdateResendRectList(m_nResendType);
            d->SetTrimmDIB(cycle.image);
        } else {
            r = d->UpdateDIBAndRect(cycle.image, cycle.rects, m_pDisplay->GetCaptureOffsetX(),
                                    m_pDisplay->GetCaptureOffsetY(), cycle.whole);
        }
        // The first condition that fails stops the update; those after it keep their previous
        // state.
        if (r != 0)
            break;
    }
    bool anything = false;
    // Every active condition is asked, including those the failed update skipped.
    for (CPictureData* d : m_listPictDataActive)
        anything = anything || d->IsExistUpdateRects();
    return anything;
}

bool CPictureController::ResizeActivePictureDatas()
{
    m_nUpdateArea = 0;
    bool resized = true;
    for (CPictureData* d : m_listPictDataActive) {
        // Every condition is resized even after one failed, since the call comes before the test;
        // the update area is the first non-zero one reported.
        resized = d->CreateResizeData() == 0 && resized;
        if (m_nUpdateArea == 0)
            m_nUpdateArea = d->GetResizeUpdateArea();
    }
    if (!resized)
        return false;
    // A resize that works after a run of failures is logged once.
    if (m_bResizeFailing) {
        m_bResizeFailing = false;
        PJ_LOG(L"%ls. %ld. The pictures are scaled again.", LOG_AT(L"CPictureController::CaptureProccess"));
    }
    return true;
}

void CPictureController::HandOverFrame(const CaptureCycle& cycle)
{
    SendPictureData(cycle.displayChanged, cycle.whole);
    // The conditions count as unchanged only after every projector had its chance to be
    // reconfigured in this hand-over.
    m_bConditionChanged = false;
    if (m_bStillFrameOwed) {
        m_bStillFrameOwed = false;
        if (m_bWaitingImage || m_bPauseImageMode)
            PJ_LOG(L"%ls. %ld. The %ls picture was loaded after all and sent.",
                   LOG_AT(L"CPictureController::CaptureProccess"), m_bPauseImageMode ? L"pause" : L"waiting");
    }
}

void CPictureController::RecordSentFrame(const CaptureCycle& cycle)
{
    const uint64_t now = CToolMac::GetTickCount();
    // Example: a send 40 ms after the last gives a tenfold rate of 10000 / 40 = 250, i.e. 25.0
    // frames per second; the first send records 0 for both.
    const uint64_t sinceLast = m_ullLastSendTime == 0 ? 0 : TicksSince(m_ullLastSendTime, now);
    const uint64_t tenfoldRate = sinceLast == 0 ? 0 : 10000 / sinceLast;
    // Only a new picture, not a resend, moves the time of the last new frame.
    if (m_nResendType == kResendTypeNone)
        m_ullLastNewFrameTime = TickStamp(now);
    m_ullLastSendTime = TickStamp(now);
    // Slots 0 to 3 hold the time, the gap, the rate and the whole capture; 4 to 7 the source,
    // update and resize steps; 10 encoding, 11 the waits, 12 the hand-over.
    m_cPerformanceRecorder.AddCaptureTime(0, static_cast<unsigned long>(now));
    m_cPerformanceRecorder.AddCaptureTime(1, static_cast<unsigned long>(sinceLast));
    m_cPerformanceRecorder.AddCaptureTime(2, static_cast<unsigned long>(tenfoldRate));
    m_cPerformanceRecorder.AddCaptureTime(3, static_cast<unsigned long>(now - cycle.captureStart));
    m_cPerformanceRecorder.AddCaptureTime(4, static_cast<unsigned long>(cycle.sourceStart - cycle.captureStart));
    m_cPerformanceRecorder.AddCaptureTime(5, static_cast<unsigned long>(cycle.updateStart - cycle.sourceStart));
    m_cPerformanceRecorder.AddCaptureTime(6, static_cast<unsigned long>(cycle.resizeStart - cycle.updateStart));
    m_cPerformanceRecorder.AddCaptureTime(7, static_cast<unsigned long>(cycle.encodeStart - cycle.resizeStart));
    m_cPerformanceRecorder.AddCaptureTime(10, static_cast<unsigned long>(cycle.encodeEnd - cycle.encodeStart));
    m_cPerformanceRecorder.AddCaptureTime(11, static_cast<unsigned long>(cycle.waited));
    m_cPerformanceRecorder.AddCaptureTime(12, static_cast<unsigned long>(now - cycle.sendStart));
    m_cPerformanceRecorder.OutputCaptureTime(static_cast<int>(m_pDisplay->GetDisplayID()));
}

// The whole picture is captured next time: this cycle's changed areas were
// taken in and are gone. A waiting or pause picture is due only once per
// mode change, so it is marked owed: the next cycle is due again and tries
// once more. The trouble is logged when it starts, not every cycle.
void CPictureController::OweTheFrame()
{
    // Without this the changed areas that capture consumed would never be sent.
    m_bAllCapture = true;
    if (m_bWaitingImage || m_bPauseImageMode)
        m_bStillFrameOwed = true;
}

int CPictureController::StillFrameMissing(const wchar_t* what)
{
    // The owed flag stays raised until a frame goes out, so only the first failure of a run is
    // logged.
    if (!m_bStillFrameOwed)
        PJ_LOG(L"%ls. %ld. Error!! The %ls could not be loaded: no frame is sent, it is tried again every cycle.",
               LOG_AT(L"CPictureController::CaptureProccess"), what);
    OweTheFrame();
    return kCaptureNoStillPicture;
}

int CPictureController::ResizeFailed()
{
    // Logged once per run of failures; ResizeActivePictureDatas lowers the flag when scaling works
    // again.
    if (!m_bResizeFailing)
        PJ_LOG(L"%ls. %ld. Error!! The picture could not be scaled to the projector's size: no frame is sent until "
               L"it can.", LOG_AT(L"CPictureController::CaptureProccess"));
    m_bResizeFailing = true;
    OweTheFrame();
    return kCaptureResizeFailed;
}

// A thumbnail sent while no frame is (paused, or no projector may receive)
// captures the whole display, which takes the changed areas a later frame
// would send: what it took in is kept for the next frame, as above.
void CPictureController::SendIdleThumbnailKeepingChanges()
{
    if (!m_pDisplay) {
        // Without a display, or without its list of changed areas, the thumbnail is sent and
        // nothing is carried over.
        SendThumbnail(m_pDisplay, true);
        return;
    }
    CRectList* displayRects = m_pDisplay->GetUpdateRectList(false);
    if (!displayRects) {
        SendThumbnail(m_pDisplay, true);
        return;
    }
    // What the list held was the last frame's, already sent.
    displayRects->Clear();
    SendThumbnail(m_pDisplay, true);
    // A whole capture takes in the whole display each time: an area owed
    // already is not owed twice.
    for (const tagRECT* rect : displayRects->GetList()) {
        bool owed = false;
        for (const tagRECT* carried : m_pCarriedChanges->GetList()) {
            owed = owed || (carried->left == rect->left && carried->top == rect->top && carried->right == rect->right
                            && carried->bottom == rect->bottom);
        }
        if (!owed)
            m_pCarriedChanges->Add(rect);
    }
    // The areas now live only in the carried list, which AddCarriedChanges adds to the next
    // partial frame.
    displayRects->Clear();
}

// A thumbnail due in this cycle captures through the same display, which
// replaces the display's list of changed areas with the areas its own capture
// took in. The frame's areas are put back in front (a whole frame's one area
// stays first) and the thumbnail's follow, so neither is lost to the frame.
void CPictureController::SendThumbnailKeepingChanges(CRectList* frameRects)
{
    // The frame's areas are set aside and the list emptied, so afterwards it holds only what the
    // thumbnail's capture took in.
    CRectList frame;
    for (const tagRECT* rect : frameRects->GetList())
        frame.Add(rect);
    frameRects->Clear();
    SendThumbnail(m_pDisplay, false);
    CRectList taken;
    for (const tagRECT* rect : frameRects->GetList())
        taken.Add(rect);
    frameRects->Clear();
    // Example: frame areas A and B, thumbnail areas C: the list ends as A, B, C.
    for (const tagRECT* rect : frame.GetList())
        frameRects->Add(rect);
    for (const tagRECT* rect : taken.GetList())
        frameRects->Add(rect);
}

int CPictureController::WaitForSendingData()
{
    int connected = 0;
    for (const auto& p : Attached())
        connected += p->IsConnected() ? 1 : 0;
    // The waiter is told how many connected projectors may signal it.
    m_pPictureWaiter->SetReferenceCount(connected);
    while (true) {
        // A kill ends the wait with -1, which CaptureProccess turns into -4.
        if (IsKillThread())
            return -1;
        if (ConnectedSendingCount() == 0)
            break;
        // The wait has a time limit, so a signal given before it started only delays the next
        // check of the sending count.
        m_pPictureWaiter->WaitForSignal(m_nWaitSendInterval.load());
    }
    // Reset after the loop so signals from this frame do not cut the next wait short.
    m_pPictureWaiter->ResetSignal();
    return 0;
}

int CPictureController::DeceideResendType()
{
    // A chosen resend stays chosen until ResetResendInfo lowers it.
    if (m_nResendType != kResendTypeNone)
        return m_nResendType;
    // Only a frame that went out is sent again: before the first send there
    // is nothing to resend (the screen format has not gone out either).
    const uint64_t now = CToolMac::GetTickCount();
    // Example: with a resend interval of 500 ms and the last send 600 ms ago, the next capture
    // resends.
    if (m_ullLastSendTime != 0 && TicksSince(m_ullLastSendTime, now) >= static_cast<uint64_t>(m_nResendInterval))
        m_nResendType = kResendTypeResend;
    return m_nResendType;
}

void CPictureController::ResetResendInfo(bool full)
{
    // Without a resend there is no resend state to reset.
    if (m_nResendType == kResendTypeNone)
        return;
    for (CPictureData* d : m_listPictDataActive) {
        // A full reset clears the conditions' resend state; the partial one only their resend
        // line.
        if (full)
            d->ResetResendInfo();
        else
            d->ResetResendLine();
    }
    m_nResendType = kResendTypeNone;
}

int CPictureController::SendPictureData(bool displayChanged, bool wholeFrame)
{
    auto lend = [&](CProjector& p, LentFrames& lent) {
        // The status written by RequireCaptureProccess decides who may receive this frame.
        if (!p.IsConnected() || !IsEnableToSendData(p.GetProjectorID()))
            return;
        CPictureData* d = AttachedPicture(p);
        // A condition made for another partition is not lent to this projector.
        if (!d || d->GetPicturePartition() != p.GetPicturePartition())
            return;
        const bool formatOwed = p.IsScreenFormatOwed();
        if (formatOwed && !wholeFrame) {
            // A part of a picture would be the stream's first: the next
            // capture takes the whole one.
            m_bAllCapture = true;
            return;
        }
        // A projector is reconfigured when its stream's format is owed, the conditions changed or
        // a restart is in progress.
        if (formatOwed || m_bConditionChanged || p.GetServerControlStatus() >= ServerControlState::kInCapture) {
            PJ_LOG(L"ChangeFrameBuffer : projectorID=%d, width=%d, height=%d, Bpp=%d", p.GetProjectorID(),
                   d->GetResizeWidth(), d->GetResizeHeight(), d->GetBpp());
            PJ_LOG(L"ChangeFrameBuffer : work area x=%d, y=%d, width=%d, height=%d", d->GetResizeWorkAreaOffsetX(),
                   d->GetResizeWorkAreaOffsetY(), d->GetResizeWorkAreaWidth(), d->GetResizeWorkAreaHeight());
            ChangeFrameBuffer(p, *d, displayChanged);
        }
        // The format did not go out (or a new stream began meanwhile): no
        // picture before it; the next capture tries again.
        if (p.IsScreenFormatOwed()) {
            m_bAllCapture = true;
            return;
        }
        LendFrame(p, *d, lent);
    };
    // Runs after every projector had its frame; a restart ChangeFrameBuffer did not reach this
    // frame is put back to received, since that call already sets none.
    auto settle = [](CProjector& p) {
        if (p.GetServerControlStatus() >= ServerControlState::kInCapture)
            p.ReceiveServerControl(ServerControlState::kReceived);
    };
    return HandOverFrames(lend, settle);
}

int CPictureController::HandOverFrames(const std::function<void(CProjector&, LentFrames&)>& lend,
                                       const std::function<void(CProjector&)>& settle)
{
    if (!m_pDisplay || !m_pDisplay->IsEnabledDisplay())
        return -1;
    // Both passes use the same leases, so each projector settled is one that was offered the
    // frame.
    const ProjectorLeaseList::Leases attached = Attached();
    LentFrames lent;
    for (const auto& lease : attached)
        lend(*lease.get(), lent);
    if (settle) {
        for (const auto& lease : attached)
            settle(*lease.get());
    }
    // Slots 13 to 15 hold the chunks, area and bytes lent in this hand-over.
    m_cPerformanceRecorder.AddCaptureTime(13, static_cast<unsigned long>(lent.chunks));
    m_cPerformanceRecorder.AddCaptureTime(14, static_cast<unsigned long>(lent.area));
    m_cPerformanceRecorder.AddCaptureTime(15, static_cast<unsigned long>(lent.bytes));
    return 0;
}

CPictureData* CPictureController::AttachedPicture(CProjector& p)
{
    // Null for a projector without a condition in the attach map.
    auto found = m_mapAttachPicture.find(&p);
    return found == m_mapAttachPicture.end() ? nullptr : found->second;
}

void CPictureController::ChangeFrameBuffer(CProjector& p, CPictureData& d, bool displayChanged)
{
    // The projector gets the condition's resized size and work area along with the display's full
    // size.
    p.ChangeConfiguration(d.GetResizeWidth(), d.GetResizeHeight(), d.GetBpp(), m_pDisplay->GetWidth(),
                          m_pDisplay->GetHeight(), d.GetResizeWorkAreaOffsetX(), d.GetResizeWorkAreaOffsetY(),
                          d.GetResizeWorkAreaWidth(), d.GetResizeWorkAreaHeight(), displayChanged);
    p.ReceiveServerControl(ServerControlState::kNone);
}

void CPictureController::LendFrame(CProjector& p, CPictureData& d, LentFrames& lent)
{
    CEncodeChunkList* frame = d.GetEncodeChunkList();
    // A condition with no chunks lends nothing, and the projector's send thread is not woken.
    if (!frame || frame->GetSize() == 0)
        return;
    // The condition's chunk list is handed to the projector and its send thread woken; the totals
    // add up what was handed over.
    p.SetSendData(frame);
    p.SetSendSignal();
    lent.chunks += frame->GetSize();
    lent.area += frame->GetAllAreaSize();
    lent.bytes += frame->GetAllDataSize();
}

/*
 * Starts, runs and stops the share-information worker thread. StartThread records the manager and
 * raises the run flag; Run keeps asking the manager for items until the kill flag is set, sleeping
 * 100 ms when nothing is pending; EndThread sets the kill flag, waits for Run to drop the run flag
 * and joins. Both flags are read and written only under one process-wide mutex.
 */
#include "Engine/common/CShareInfomationMgr.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/VaskProjectionNotice.h"

CShareInfomationMgr::~CShareInfomationMgr()
{
    // Stops and joins the thread before the object goes, since Run reads this object's flags.
    EndThread();
}

bool CShareInfomationMgr::IsRunThread()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return m_bRunThread;
}

void CShareInfomationMgr::SetRunThread(bool value)
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_bRunThread = value;
}

bool CShareInfomationMgr::GetKillFlg()
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    return m_bKillFlg;
}

void CShareInfomationMgr::SetKillFlg(bool value)
{
    CStLock lock(&gSYNCRO_NAME_SHARE_INFORMATION_MGR, true);
    m_bKillFlg = value;
}

bool CShareInfomationMgr::StillRunning()
{
    if (!IsRunThread())
        return false;
    if (g_pPrjControllerLog)
        g_pPrjControllerLog->outW(L"DisconnectCheck: ShareInformation(%p) is running", static_cast<void*>(this));
    return true;
}

int CShareInfomationMgr::Run(void*)
{
    // Kept across rounds so a buffer made for one item can be reused for the next; freed once,
    // after the loop.
    _SHARE_INFORMATION_MGR_DATA item;
    SetRunThread(true);
    // Read once: with no manager the loop is skipped and Run returns 0 without the end notice.
    IShareInformationSource* manager = m_pManager.load();
    int result = 0;
    if (manager) {
        for (;;) {
            // Checked at the top of each round, so a stop waits for at most one Notify call or one
            // 100 ms sleep.
            if (GetKillFlg()) {
                if (g_pSearchThreadLog)
                    g_pSearchThreadLog->outW(L"%ls Cancel!!", L"CShareInfomationMgr::Run()");
                result = 1;
                break;
            }
            _e_ShareInformationNotifyPhase phase = e_ShareInformationNotifyPhaseDelivery;
            int index = -1;
            // Negative means nothing pending, so the thread sleeps; otherwise it goes straight to
            // the next round to drain further items.
            if (manager->ShareInformationNotify(&phase, &index, &item) < 0)
                CToolMac::Sleep(kIdleSleepMs);
        }
    }
    delete[] item.pData;
    item.pData = nullptr;
    SetRunThread(false);
    if (manager)
        manager->CallbackMessage(e_AllThreadsEnded, nullptr, 0);
    return result;
}

int CShareInfomationMgr::StartThread(IShareInformationSource* manager)
{
    if (IsRunThread())
        return 0;
    // Joins a thread left from an earlier run and clears the kill flag so the new Run does not
    // cancel at once.
    DeleteThread();
    SetKillFlg(false);
    m_pManager = manager;
    // Raised before the thread exists, so that an EndThread or a second
    // StartThread right after this one sees the thread.
    SetRunThread(true);
    if (CreateThread(0, this) != 0) {
        // Lowered again so IsRunThread does not report a thread that never started.
        SetRunThread(false);
        return -2;
    }
    for (int poll = 0; poll < kStartStopPolls && !IsRunThread(); ++poll)
        CToolMac::Sleep(kIdleSleepMs);
    return 0;
}

int CShareInfomationMgr::EndThread()
{
    if (IsRunThread()) {
        SetKillFlg(true);
        // Waits at most 19 polls of 100 ms (about 1.9 s) for Run to drop the run flag.
        for (int poll = 0; poll < kStartStopPolls && IsRunThread(); ++poll)
            CToolMac::Sleep(kIdleSleepMs);
    }
    CToolMac::Sleep(kIdleSleepMs);
    // A thread still on its way out is joined; the kill flag makes sure it
    // leaves its loop.
    SetKillFlg(true);
    DeleteThread();
    return 0;
}

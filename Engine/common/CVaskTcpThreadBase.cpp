/*
 * Holds the run and kill flags behind the mutex a derived class passes in, and implements the
 * start and stop sequence its threads use. Start records the target and launches the thread; End
 * raises the kill flag and waits for Run to clear the running flag.
 */
#include "Engine/common/CVaskTcpThreadBase.h"

#include "Engine/common/CStLock.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskTcpCommandSocket.h"

bool CVaskTcpThreadBase::IsRunThread()
{
    CStLock lock(m_pFlagsMutex, true);
    return m_bRunThread;
}

void CVaskTcpThreadBase::SetRunThread(bool running)
{
    CStLock lock(m_pFlagsMutex, true);
    m_bRunThread = running;
}

bool CVaskTcpThreadBase::GetKillFlg()
{
    CStLock lock(m_pFlagsMutex, true);
    return m_bKillFlg;
}

void CVaskTcpThreadBase::SetKillFlg(bool kill)
{
    CStLock lock(m_pFlagsMutex, true);
    m_bKillFlg = kill;
}

int CVaskTcpThreadBase::Start(CIPAddress& local, CIPAddress& target, int port, int connectType,
                              CMartenDongle* dongle)
{
    // If the thread is already running, this returns 0 and keeps the old target.
    if (IsRunThread())
        return 0;
    DeleteThread();
    SetKillFlg(false);
    m_nPort = port;
    m_cLocalAddr = local;
    m_cTargetAddr = target;
    m_nConnectType = connectType;
    m_pcMartenDongle = dongle;
    if (CreateThread(0, this) != 0)
        return -2;
    // The result of the wait is ignored, so 0 comes back even if Run has not yet set the running
    // flag.
    VaskPollFor([this] { return IsRunThread(); }, kWaitChecks, kWaitStepMs);
    return 0;
}

int CVaskTcpThreadBase::End()
{
    if (IsRunThread()) {
        SetKillFlg(true);
        VaskPollFor([this] { return !IsRunThread(); }, kWaitChecks, kWaitStepMs);
    }
    CToolMac::Sleep(kEndPauseMs);
    DeleteThread();
    return 0;
}

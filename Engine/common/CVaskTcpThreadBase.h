#pragma once
// What the TCP search and display-keyword threads share: the run and stop
// flags under a mutex of the thread class, the target of the request, and
// the start and stop rules (at most 20 checks 100 ms apart for the thread to
// come up or to end, then a 100 ms pause and a join on stop).
#include <pthread.h>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Base/LumoraExport.h"

class CMartenDongle;

class LUMORA_EXPORT CVaskTcpThreadBase : public CThreadMac {
public:
    static constexpr int kWaitChecks = 20;
    static constexpr unsigned int kWaitStepMs = 100;
    static constexpr unsigned int kEndPauseMs = 100;

    bool IsRunThread();
    void SetRunThread(bool running);
    bool GetKillFlg();
    void SetKillFlg(bool kill);

protected:
    explicit CVaskTcpThreadBase(pthread_mutex_t* flagsMutex) : m_pFlagsMutex(flagsMutex) {}
    // Derived classes stop and join in their own destructors.
    ~CVaskTcpThreadBase() override = default;

    // 0 when started or already running, -2 when the thread cannot be made.
    int Start(CIPAddress& local, CIPAddress& target, int port, int connectType, CMartenDongle* dongle);
    int End();

    int m_nPort = 0;
    CIPAddress m_cLocalAddr;
    CIPAddress m_cTargetAddr;
    int m_nConnectType = 0;
    CMartenDongle* m_pcMartenDongle = nullptr;

private:
    pthread_mutex_t* m_pFlagsMutex;
    bool m_bRunThread = false;  // guarded by *m_pFlagsMutex
    bool m_bKillFlg = false;    // guarded by *m_pFlagsMutex
};

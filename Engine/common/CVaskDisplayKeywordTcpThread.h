#pragma once
// Asks one projector to show its connection keyword: connects over TCP,
// sends command 43, keeps the connection for one second and closes it.
#include "CIPAddress.h"
#include "CThreadMac.h"
#include "LumoraExport.h"

class CMartenDongle;

class LUMORA_EXPORT CVaskDisplayKeywordTcpThread : public CThreadMac {
public:
    static constexpr int kHoldRounds = 10;
    static constexpr unsigned int kHoldStepMs = 100;

    CVaskDisplayKeywordTcpThread();
    ~CVaskDisplayKeywordTcpThread() override;

    int StartSendCommand(CIPAddress& local, CIPAddress& target, int port, int connectType, CMartenDongle* dongle);
    int EndSendCommand();

    bool IsRunThread();
    void SetRunThread(bool running);
    bool GetKillFlg();
    void SetKillFlg(bool kill);

    int Run(void* parameter) override;
    int SendCommand();
    // Result of the last SendCommand (only logged by the thread itself).
    int GetLastResult();

private:
    bool m_bRunThread = false;  // guarded by the class mutex
    bool m_bKillFlg = false;    // guarded by the class mutex
    int m_nLastResult = 0;      // guarded by the class mutex
    int m_nPort = 0;
    CIPAddress m_cLocalAddr;
    CIPAddress m_cTargetAddr;
    int m_nConnectType = 0;
    CMartenDongle* m_pcMartenDongle = nullptr;
};

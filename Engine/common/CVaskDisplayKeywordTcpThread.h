#pragma once
// Asks one projector to show its connection keyword: connects over TCP,
// sends command 43, keeps the connection for one second and closes it.
#include <atomic>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CVaskTcpThreadBase.h"
#include "Base/LumoraExport.h"

class CMartenDongle;

class LUMORA_EXPORT CVaskDisplayKeywordTcpThread : public CVaskTcpThreadBase {
public:
    static constexpr int kHoldRounds = 10;
    static constexpr unsigned int kHoldStepMs = 100;

    CVaskDisplayKeywordTcpThread();
    ~CVaskDisplayKeywordTcpThread() override;

    int StartSendCommand(CIPAddress& local, CIPAddress& target, int port, int connectType, CMartenDongle* dongle);
    int EndSendCommand();

    int Run(void* parameter) override;
    int SendCommand();
    // Result of the last SendCommand (only logged by the thread itself).
    int GetLastResult();

private:
    std::atomic<int> m_nLastResult{0};
};

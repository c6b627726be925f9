#pragma once
// The dongle link over TCP to a dongle simulator: control messages on one
// connection (port 3620, read by a thread of its own), picture writes on a
// second (port 3621). The link above the device operations is unchanged, so
// the simulator speaks the dongle's own control protocol.
#include <atomic>
#include <memory>

#include "Engine/common/CIPAddress.h"
#include "Engine/common/CMartenDongle.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"

class LUMORA_EXPORT CMartenDonglePseudo : public CMartenDongle, public CThreadMac {
public:
    // Makes the process's object when none exists; true when it was made.
    static bool Create();

    CMartenDonglePseudo();
    ~CMartenDonglePseudo() override;

    bool FindDevice(_MARTEN_INFO* info) override;
    int ConnectCtrlDevice() override;
    int DisconnectCtrlDevice() override;
    int StartRecvCtrlDeviceProcessing() override;
    int EndRecvCtrlDeviceProcessing() override;
    int Send(dongle_ctrl_command* message, unsigned long size) override;
    int GetSendResult(int* written) override;
    int ConnectImagePconDevice() override;
    int DisconnectImagePconDevice() override;
    int SendImagePconDevice(char* command, int commandLength, char* data, int dataLength) override;
    // The receive thread.
    int Run(void* parameter) override;

    bool IsRunThread();
    void SetRunThread(bool running);
    bool GetKillFlg();
    void SetKillFlg(bool kill);

    // Waits of the receive thread and of its owner (engine milliseconds).
    static constexpr unsigned int kPollMs = 100;
    static constexpr int kStartStopPolls = 19;
    // How long one wait for readable data lasts (real time), so a stop
    // request is seen soon even while nothing arrives.
    static constexpr int kReadableWaitMs = 100;
    static constexpr int kReceiveTimeoutSeconds = 1;

protected:
    // Each socket call is made through a socket object made for that call.
    virtual std::unique_ptr<CWQSSocketMac> MakeSocket();

private:
    int OpenConnection(std::atomic<int>& descriptor, unsigned short port, bool receiveTimeout, const wchar_t* name);
    int CloseConnection(std::atomic<int>& descriptor);
    // Writes all bytes; the byte count, or -1 when a write failed.
    int SendAll(int descriptor, const char* data, int length);
    // Parks the thread after the control stream failed until it is told to stop.
    void WaitForKill();

    CIPAddress m_cSimulatorAddress;
    CIPAddress m_cLocalAddress;
    bool m_bRunning = false; // guarded by gSYNCRO_MARTEN_DONGLE_PSEUDO
    bool m_bKill = false;    // guarded by gSYNCRO_MARTEN_DONGLE_PSEUDO
    std::atomic<int> m_nCtrlSocket{-1};
    std::atomic<int> m_nLastSendCount{0};
    std::atomic<int> m_nImageSocket{-1};
};

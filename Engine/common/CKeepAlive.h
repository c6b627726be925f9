#pragma once
// The keep-alive thread of a session client: sends the keep-alive message
// (command 10) whenever the client has sent nothing for the interval and, in
// the supervised modes, ends the session with -406 when the projector has
// been silent for the receive time-out. The client's send and receive paths
// report their traffic so that the timers follow it.
//
// The two times are guarded by the process-wide sSYNCRO_KEEPALIVE; flags and
// settings are atomics.
#include <atomic>
#include <cstdint>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Base/LumoraExport.h"

class CVaskProjectionClientNetwork;

enum : int {
    e_KeepAlive_TCP = 0,
    e_KeepAlive_UDP = 1,
    e_KeepAlive_TCP_duplex = 2,
};

class LUMORA_EXPORT CKeepAlive : public CThreadMac {
public:
    static constexpr int kIntervalMs = 15000;
    static constexpr int kIntervalDongleMs = 5000;
    static constexpr int kIntervalUdpMs = 1000;
    static constexpr int kTimeoutMultiUserMs = 45000;
    static constexpr int kTimeoutMultiUserDongleMs = 20000;
    static constexpr int kTimeoutOtherMs = 10000;
    static constexpr int kProjectorPlatformMultiUser = 5;
    static constexpr unsigned int kPassMs = 100;
    static constexpr uint32_t kKeepAliveCommand = 10;

    CKeepAlive() = default;
    ~CKeepAlive() override;

    int StartKeepAlive(CIPAddress& local, int mode, CVaskProjectionClientNetwork* client);
    int StopKeepAlive();
    // The receive time-out by application type, projector platform and link.
    void SetKeepAliveTimeout(int applicationType, int platform, bool dongle);
    void SetKeepAliveTimeout(int milliseconds);
    int GetKeepAliveTimeout() const { return m_nReceiveTimeout.load(); }
    int GetKeepAliveInterval() const { return m_nInterval.load(); }
    int GetMode() const { return m_nMode.load(); }

    void UpdateReceivePJKeepAliveTime();
    void UpdateSendPJKeepAliveTime(bool compulsion);
    uint64_t GetReceivePJKeepAliveTime();
    uint64_t GetSendPJKeepAliveTime();

    bool IsRunThread() const { return m_bRunThread.load(); }
    void SetRunThread(bool running) { m_bRunThread = running; }
    bool IsKillThread() const { return m_bKillThread.load(); }
    void SetKillThread(bool kill) { m_bKillThread = kill; }
    void SleepThread(unsigned int milliseconds);

    int Run(void* parameter) override;
    int Exec(void* parameter);

private:
    bool IsOwnThread() const;

    CIPAddress m_cLocalAddr;
    std::atomic<int> m_nInterval{kIntervalMs};
    std::atomic<CVaskProjectionClientNetwork*> m_pClient{nullptr};
    std::atomic<int> m_nMode{e_KeepAlive_TCP};
    uint64_t m_lastReceivePJKeepAlive = 0; // under sSYNCRO_KEEPALIVE
    std::atomic<bool> m_bRunThread{false};
    std::atomic<bool> m_bKillThread{false};
    std::atomic<bool> m_bFirstSend{true};
    uint64_t m_lastSendPJKeepAlive = 0;    // under sSYNCRO_KEEPALIVE
    std::atomic<int> m_nReceiveTimeout{kTimeoutMultiUserMs};
    std::atomic<bool> m_bDongle{false};
};

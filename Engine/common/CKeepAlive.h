#pragma once
// The keep-alive thread of a session client: sends the keep-alive message
// (command 10) whenever the client has sent nothing for the interval and, in
// the supervised modes, ends the session with -406 when the projector has
// been silent for the receive time-out. The client's send and receive paths
// report their traffic so that the timers follow it.
//
// The two times are guarded by the process-wide sSYNCRO_KEEPALIVE; flags and
// settings are atomics. A stop wakes the thread's pause at once and joins it
// under the join mutex, which the thread itself never takes: its notice may
// stop or close its own client on the way out, and from its own thread a stop
// only asks it to end.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/Mac/CommonMac_Foundation/CWaitObjectMac.h"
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

    CKeepAlive();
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
    // One pause of the thread's loop on the engine clock; a stop ends it early.
    void SleepThread(unsigned int milliseconds);

    int Run(void* parameter) override;
    int Exec(void* parameter);

private:
    bool IsOwnThread() const;
    // Asks the thread to end, wakes its pause and joins it; under m_joinMutex.
    void EndThreadLocked();

    CIPAddress m_cLocalAddr;
    std::atomic<int> m_nInterval{kIntervalMs};
    std::atomic<CVaskProjectionClientNetwork*> m_pClient{nullptr};
    std::atomic<int> m_nMode{e_KeepAlive_TCP};
    // Both last-times are stamps (TickStamp), 0 before the first.
    uint64_t m_lastReceivePJKeepAlive = 0; // under sSYNCRO_KEEPALIVE
    std::atomic<bool> m_bRunThread{false};
    std::atomic<bool> m_bKillThread{false};
    std::atomic<bool> m_bFirstSend{true};
    uint64_t m_lastSendPJKeepAlive = 0;    // under sSYNCRO_KEEPALIVE
    std::atomic<int> m_nReceiveTimeout{kTimeoutMultiUserMs};
    std::atomic<bool> m_bDongle{false};
    // Set by a stop: the thread's pause returns at once.
    CWaitObjectMac m_stopEvent;
    // One starter or stopper at a time joins the thread and starts the next.
    std::mutex m_joinMutex;
};

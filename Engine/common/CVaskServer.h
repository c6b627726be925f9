#pragma once
// UDP search server: a worker thread that listens for datagrams on one local
// IPv4 address and port and hands each one, with its sender, to a callback.
// It does not parse what it receives.
#include <pthread.h>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Base/LumoraExport.h"

// Guards the server's run, stop and socket-ready flags.
LUMORA_EXPORT extern pthread_mutex_t gSYNCRO_VASKSERVER;

class LUMORA_EXPORT CVaskServer : public CThreadMac {
public:
    // (user, local address, sender, data, length); the result is ignored. The
    // data belongs to the server, is valid during the call only and is
    // followed by at least one zero byte.
    using Callback = int (*)(void* user, CIPAddress& localAddress, CIPAddress& sender, char* data, int length);

    // Largest datagram handed to the callback; longer ones are cut.
    static constexpr int kMaxDatagram = 2047;
    static constexpr int kReceiveTimeoutUs = 50000;
    static constexpr int kBindAttempts = 27;
    static constexpr unsigned int kBindRetryMs = 200;
    static constexpr int kWaitBudget = 20;
    static constexpr unsigned int kWaitStepMs = 100;
    static constexpr unsigned int kIdleMs = 10;

    // Exit codes of Run.
    static constexpr int kExitStopped = 0;
    static constexpr int kExitNoSocket = -1;
    static constexpr int kExitBindFailed = -2;
    static constexpr int kExitReceiveTimeoutRefused = -4;
    static constexpr int kExitReceiveError = -5;

    CVaskServer();
    ~CVaskServer() override;

    int StartVaskServer(int interfaceId, CIPAddress& localAddress, int port, Callback callback, void* user,
                        bool waitForSocket);
    int EndVaskServer();
    bool IsCreatedSocketFlg();
    bool IsRunThread();
    int GetNICID() const { return m_nNICID; }

    void SetKillFlg(bool kill);
    bool GetKillFlg();
    void SetRunThread(bool running);
    void SetCreatedSocketFlg(bool created);

    int Run(void* parameter) override;
    void OnReceive(CIPAddress& sender, char* data, int length);

private:
    int RunCore();

    bool m_bRunThread = false;      // guarded by gSYNCRO_VASKSERVER
    bool m_bKillFlg = false;        // guarded by gSYNCRO_VASKSERVER
    bool m_bCreatedSocket = false;  // guarded by gSYNCRO_VASKSERVER
    int m_nNICID = -1;
    CIPAddress m_cLocalAddr;
    int m_nPort = 0;
    Callback m_pCallback = nullptr;
    void* m_pUser = nullptr;
};

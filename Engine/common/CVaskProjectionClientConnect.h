#pragma once
// The TCP connect thread of a session client: binds the client's control
// socket to the computer's address, connects it to the projector without
// blocking and waits for the connection with a time-out, so that the
// connect-sequence server keeps serving its other clients meanwhile. The
// server polls the outcome through GetConnectStatus. The object is reused for
// every connect of its client and does not own the socket.
#include <atomic>

#include "Engine/common/CIPAddress.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Base/LumoraExport.h"

class CVaskProjectionClient;

class LUMORA_EXPORT CVaskProjectionClientConnect : public CThreadMac {
public:
    // GetConnectStatus results.
    static constexpr int kStatusRunning = 1;
    static constexpr int kStatusConnected = 0;
    static constexpr int kStatusFailed = -11;
    static constexpr int kStatusNoThread = -12;

    static constexpr int kPreviousRunChecks = 50;    // 49 pauses
    static constexpr unsigned int kPauseMs = 100;
    static constexpr int kBindRetries = 300;         // 301 waits
    static constexpr int kReadySeconds = 5;
    static constexpr int kReadySecondsOlder = 10;    // application type 0

    CVaskProjectionClientConnect() = default;
    ~CVaskProjectionClientConnect() override;

    // 0, or -1 when the thread cannot be made.
    int StartConnect(int socket, CIPAddress& local, CIPAddress& projector, int port, CVaskProjectionClient* client);
    int GetConnectStatus();
    int Run(void* parameter) override;
    // The socket is about to be closed: the thread stops waiting to bind and
    // does not start a connect any more (one under way ends with the socket's
    // shutdown), so the closer's join is short.
    void RequestStop() { m_bStop = true; }

private:
    int Connect(void* parameter, int* savedFlags, bool* flagsRead);

    std::atomic<int> m_nSocket{-1};
    CIPAddress m_cLocalAddr;
    CIPAddress m_cProjectorAddr;
    int m_nPort = 0;
    CVaskProjectionClient* m_pClient = nullptr;
    std::atomic<bool> m_bStop{false};
};

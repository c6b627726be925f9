#pragma once
// The connect-sequence server of the older generation. Besides stepping its
// clients and dispatching their messages it listens: projectors answer a
// connect request sent by UDP by opening the control connection to the
// computer's address on the interface, and the server hands each accepted
// connection to the client of the peer's address. The listening socket is
// the server thread's alone.
#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/common/CVaskProjectionServer.h"

class CVaskProjectionClientTRV;

class LUMORA_EXPORT CVaskProjectionServerTRV : public CVaskProjectionServerNetwork {
public:
    static constexpr uint64_t kTcpReplyTimeoutMs = 10000;
    static constexpr uint64_t kUdpReplyTimeoutMs = 5000;
    static constexpr int kBindWaits = 301;
    static constexpr int kBacklog = 4;
    static constexpr int kListenFailed = -401;

    CVaskProjectionServerTRV() : CVaskProjectionServerNetwork(kRunLog) {}
    ~CVaskProjectionServerTRV() override;

    // The manager when it is the older generation's; else null.
    IProjectionServerManager* GetProjectorManagerTRV10();
    // The failure of a network join or of the listening socket applied to
    // the clients; 1 when some client may still reconnect.
    int ErrorProcess(bool reconnecting, int errorCode);

protected:
    CVaskProjectionClientNetwork* OwnClient(CVaskProjectionClient* client) const override;
    void BeginPass(int status, int& previousStatus) override;
    // The network join, then the listening socket when none is open.
    Step JoinNetwork(bool reconnecting) override;
    bool StepsClientsIn(int status) const override;
    // A client still in status 0 holds the group back.
    bool WaitsForClient(VaskClientStatus clientStatus) override;
    void StepClient(CVaskProjectionClientNetwork& client, int status) override;
    // Only with the listening socket open.
    bool ReadyToServe() const override { return m_waitingSocket != -1; }
    int ListeningSocket() const override { return m_waitingSocket; }
    void Select(int highest, fd_set* readable) override;
    // Takes a waiting connection; false when accept fails for good.
    bool AcceptConnections(const fd_set& readable) override;
    Turn ScreenForReceive(CVaskProjectionClientNetwork& client, int& fd) override;
    // Closes the listening socket.
    void ReleaseRunResources() override;

private:
    static constexpr wchar_t kRunName[] = L"CVaskProjectionServerTRV::Run()";
    static constexpr RunLog kRunLog{.runName = kRunName,
                                    .clientsAtStart = true,
                                    .idlePasses = true,
                                    .serverInReconnectWait = false,
                                    .receiveFailureStatus = true,
                                    .invalidSocketNote = L"clientVaskSocket = INVALID_SOCKET."};

    Step JoinWirelessNetwork(bool reconnecting);
    Step OpenListeningSocket(bool reconnecting);
    void CloseListeningSocket();
    void StepConnectRunning(CVaskProjectionClientTRV& client);
    void StepConnectRequested(CVaskProjectionClientTRV& client);
    // Gives an accepted connection to one client of the peer's address, or
    // closes it.
    void HandOver(int descriptor, CIPAddress& peer);

    CWQSSocketMac m_socket;   // the socket calls of the server thread
    int m_waitingSocket = -1; // the listening socket, -1 while none is open
};

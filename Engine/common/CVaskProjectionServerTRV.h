#pragma once
// The connect-sequence server of the older generation. Besides stepping its
// clients and dispatching their messages it listens: projectors answer a
// connect request sent by UDP by opening the control connection to the
// computer's address on the interface, and the server hands each accepted
// connection to the client of the peer's address.
#include "Engine/common/CVaskProjectionServer.h"

class CVaskProjectionClientTRV;
class CWQSSocketMac;

class LUMORA_EXPORT CVaskProjectionServerTRV : public CVaskProjectionServerNetwork {
public:
    static constexpr unsigned int kSelectMs = 50;
    static constexpr uint64_t kTcpReplyTimeoutMs = 10000;
    static constexpr uint64_t kUdpReplyTimeoutMs = 5000;
    static constexpr uint64_t kReconnectStartWaitMs = 5000;
    static constexpr int kBindWaits = 301;
    static constexpr int kBacklog = 4;
    static constexpr int kJoinFailed = -302;
    static constexpr int kListenFailed = -401;

    CVaskProjectionServerTRV() = default;
    ~CVaskProjectionServerTRV() override;

    int Run(void* parameter) override;

    // The manager when it is the older generation's; else null.
    IProjectionServerManager* GetProjectorManagerTRV10();
    // The failure of a network join or of the listening socket applied to
    // the clients; 1 when some client may still reconnect.
    int ErrorProcess(bool reconnecting, int errorCode);

private:
    enum class Step { Go, NextPass, End };
    Step JoinNetwork(CWQSSocketMac& socket, bool reconnecting, int& waitingSocket);
    Step OpenListeningSocket(CWQSSocketMac& socket, bool reconnecting, int& waitingSocket);
    void CloseListeningSocket(CWQSSocketMac& socket, int& waitingSocket);
    // The client steps of status 2 and 6; NextPass when a client still waits
    // in status 0.
    Step StepClients(int status);
    // Gives an accepted connection to one client of the peer's address, or
    // closes it.
    void HandOver(CWQSSocketMac& socket, int descriptor, CIPAddress& peer);
};

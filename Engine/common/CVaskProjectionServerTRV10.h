#pragma once
// The connect-sequence server of the multi-user generation: its thread body
// steps the multi-user clients of one interface through the manager's
// connect status, runs the manager's session commands and dispatches every
// message received on their control sockets. The socket it waits with is
// made for each run and is the server thread's alone.
#include <memory>

#include "Engine/common/CVaskProjectionServer.h"

class CVaskProjectionClientTRV10;
class CWQSSocketWrapping;

class LUMORA_EXPORT CVaskProjectionServerTRV10 : public CVaskProjectionServerNetwork {
public:
    static constexpr uint64_t kReplyTimeoutMs = 10000;

    CVaskProjectionServerTRV10();
    ~CVaskProjectionServerTRV10() override;

    // The wait for a reply of the session start: the performance setting
    // ReplyTimeout when one is set, else kReplyTimeoutMs.
    static uint64_t ReplyTimeoutMs();

    // The manager when it is the multi-user generation's; else null.
    IProjectionServerManager* GetProjectorManagerTRV10();
    // The failure of a network join applied to the clients; 1 when some
    // client may still reconnect.
    int ErrorProcess(bool reconnecting, int errorCode);

protected:
    CVaskProjectionClientNetwork* OwnClient(CVaskProjectionClient* client) const override;
    // Makes the socket of this run (network or dongle link).
    void BeginRun() override;
    // Moves the manager's disconnect commands on and logs status changes.
    void BeginPass(int status, int& previousStatus) override;
    Step JoinNetwork(bool reconnecting) override;
    bool StepsClientsIn(int status) const override;
    void StepClient(CVaskProjectionClientNetwork& client, int status) override;
    // The user list while reconnecting, the session's layout, moderation
    // and WebRTC commands and its reconnect commands.
    bool RunManagerCommands(int status) override;
    void Select(int highest, fd_set* readable) override;
    Turn ScreenForReceive(CVaskProjectionClientNetwork& client, int& fd) override;
    // Tells the manager the disconnect has ended and drops this run's socket.
    void AfterRunEnded() override;

private:
    static constexpr wchar_t kRunName[] = L"CVaskProjectionServerTRV10::Run()";
    static constexpr RunLog kRunLog{.runName = kRunName,
                                    .clientsAtStart = false,
                                    .idlePasses = false,
                                    .serverInReconnectWait = true,
                                    .receiveFailureStatus = false,
                                    .invalidSocketNote = L"clientVaskSocket = INVALID_SOCKET"};

    void StepConnectRequested(CVaskProjectionClientTRV10& client);
    void StepConnectRunning(CVaskProjectionClientTRV10& client);

    std::unique_ptr<CWQSSocketWrapping> m_socketFacade; // of this run
    CWQSSocketWrapping* m_socket = nullptr;             // the facade's socket, or null
};

#pragma once
// The connect-sequence server: one worker thread per local interface address
// that carries the session clients of that address from the network join to
// a running session, then waits on their control sockets and hands every
// received message to the client that owns the socket. This base holds what
// both generations share: the factory, the client list, the run and kill
// flags (under sSYNCRO_PROJECTIONSERVER), the pass phrase, start and end, and
// the thread body itself (Run): the pass over the manager's connect status,
// the client steps, the wait on the control sockets, the dispatch and the end
// report. What differs between the older single-user generation and the
// multi-user one are the hooks below and the generation's log lines
// (RunLog); the hooks and the state of one run belong to the server thread
// alone. Because the thread body calls the generation's hooks, each
// generation's destructor ends the thread before its own part is gone.
#include <atomic>
#include <list>
#include <mutex>
#include <sys/select.h>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/ProjectionServerOwners.h"
#include "Engine/common/VaskProjectionNotice.h"

class CVaskProjectionClient;
class CVaskProjectionClientNetwork;

class LUMORA_EXPORT CVaskProjectionServer : public CThreadMac {
public:
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;
    static constexpr int kPassPhraseLength = 64; // wide characters, terminator included
    static constexpr int kStartWaitCount = 20;
    static constexpr unsigned int kPollMs = 100;
    static constexpr unsigned int kSelectMs = 50;
    static constexpr uint64_t kReconnectStartWaitMs = 5000;
    static constexpr int kJoinFailed = -302;

    // 0 makes the older generation's server, 3 the multi-user one; any other
    // type gives null. The caller owns the result.
    static CVaskProjectionServer* CreateVaskProjectionServer(int applicationType);

    ~CVaskProjectionServer() override;

    // The thread body: passes until the kill flag, a stop, a failure or an
    // empty list end it, then closes the control sockets and reports the end
    // to the manager.
    int Run(void* parameter) override;

    // The manager's shut-down check: true while the thread body runs.
    virtual bool StillRunning();

    // Copies the address, stores port and manager, empties the client list.
    int Setup(CIPAddress& localAddress, int port, IProjectionServerManager* manager);
    // Filled before StartServer; the clients stay with their projectors.
    void AddVaskProjectionClient(CVaskProjectionClient* client);
    CIPAddress& GetServerIP() { return m_cLocalAddress; }
    int GetPort() const { return m_nPort; }
    IProjectionServerManager* GetManager() const { return m_pManager; }
    // At most 63 wide characters are kept.
    void SetUsePassPhrase(const wchar_t* passPhrase, bool use);
    // A copy of the pass phrase (64 wide characters).
    void GetPassPhrase(wchar_t* out) const;
    bool IsUsePassPhrase() const { return m_bUsePassPhrase; }

    // -1 when the thread cannot be made; else 0 after waiting at most 19
    // pauses of 100 ms for the run flag.
    int StartServer();
    // Asks the thread to end, waits for it, joins it and empties the list.
    // Never on the server thread itself.
    int EndServer();

    bool IsRunThread();
    void SetRunThread(bool run);
    bool GetKillFlg();
    void SetKillFlg(bool kill);

    // Address reuse, receive time-out and no SIGPIPE on a listening socket:
    // 0, or -1, -3, -4 for the option that failed.
    int SetWQSServerSockOptions(int descriptor, int timeoutMs);

    // The clients now served (the thread removes, EndServer empties).
    size_t GetClientCountForTesting();

protected:
    // How a step of a pass ends: the pass goes on, the next pass starts, or
    // the thread body ends.
    enum class Step { Go, NextPass, End };
    // What the dispatch does with one client: keeps it, reads its control
    // socket, takes it off the list, or ends the thread body.
    enum class Turn { Keep, Receive, Remove, End };

    // The thread body's log lines as a generation writes them: the lines
    // both write, and which of the others it writes.
    struct RunLog {
        const wchar_t* runName = nullptr;       // the function name every line carries
        bool clientsAtStart = false;            // each client's id and address as the run starts
        bool idlePasses = false;                // a line for every pass with nothing to connect
        bool serverInReconnectWait = false;     // the server's address in the reconnect start wait
        bool receiveFailureStatus = false;      // the manager's status after a failed read
        const wchar_t* invalidSocketNote = L""; // a client dropped for want of a control socket
    };

    explicit CVaskProjectionServer(const RunLog& log);

    const wchar_t* RunName() const { return m_log.runName; }

    // The thread body's view of its list; only the server thread changes it
    // while the thread runs.
    std::list<CVaskProjectionClient*>& Clients() { return m_clientList; }
    // Removes one entry under the list mutex; returns the next position.
    std::list<CVaskProjectionClient*>::iterator RemoveClient(std::list<CVaskProjectionClient*>::iterator it);

    // The failure of a network join or of the listening socket, applied to
    // every client: `setError` reports it on one client. 1 when some client
    // may still reconnect, else 0.
    using SetErrorFunction = void (*)(CVaskProjectionClient* client, int errorCode);
    int ErrorProcessCommon(bool reconnecting, int errorCode, SetErrorFunction setError);

    // ---- client steps both generations take, for their StepClient
    // Status ReqConnect: the connect; a failed one that may be retried waits
    // for the reconnect interval.
    void RequestConnect(CVaskProjectionClientNetwork& client);
    // Status ReqReconnect: false when the client may not reconnect (it timed
    // out), else the control socket is closed and the caller starts over.
    bool BeginReconnect(CVaskProjectionClientNetwork& client);
    // A client without a control socket: kept while the group reconnects and
    // it may still take part, else removed (logging the generation's invalid
    // socket note when the group does not reconnect).
    Turn SocketlessTurn(CVaskProjectionClientNetwork& client, VaskClientStatus clientStatus, bool reconnecting);

    // ---- hooks of the generations (server thread only)
    // The client as this generation steps it, or null for any other kind.
    virtual CVaskProjectionClientNetwork* OwnClient(CVaskProjectionClient* client) const = 0;
    // Before the run flag is raised.
    virtual void BeginRun() {}
    // A pass of a live status, before the join: `previousStatus` is what the
    // reconnect start wait compares with.
    virtual void BeginPass(int status, int& previousStatus) = 0;
    // The network join of status 1 and 5: Go joined (or nothing to join),
    // NextPass retry on a later pass, End end the thread body.
    virtual Step JoinNetwork(bool reconnecting) = 0;
    // The connect statuses in which the clients are stepped.
    virtual bool StepsClientsIn(int status) const = 0;
    // True (after a pause) when the group waits for a client of this status
    // before any client is stepped.
    virtual bool WaitsForClient(VaskClientStatus) { return false; }
    // One client's step in a connect status; the client is one OwnClient
    // gave.
    virtual void StepClient(CVaskProjectionClientNetwork& client, int status) = 0;
    // False while the control sockets cannot be served yet; such a pass
    // pauses for the poll interval.
    virtual bool ReadyToServe() const { return true; }
    // The manager's commands of the status; false on a failure.
    virtual bool RunManagerCommands(int) { return true; }
    // A socket to wait on besides the control sockets, or -1.
    virtual int ListeningSocket() const { return -1; }
    // The paced wait on the read set.
    virtual void Select(int highest, fd_set* readable) = 0;
    // After the wait: false ends the thread body.
    virtual bool AcceptConnections(const fd_set&) { return true; }
    // Whether the dispatch reads the client: Receive with its control socket
    // in `fd`, or Keep or Remove.
    virtual Turn ScreenForReceive(CVaskProjectionClientNetwork& client, int& fd) = 0;
    // Before the control sockets are closed at the end.
    virtual void ReleaseRunResources() {}
    // After the run flag has been cleared.
    virtual void AfterRunEnded() {}

    CIPAddress m_cLocalAddress;
    int m_nPort = 0;

private:
    // What one run of the thread body carries from pass to pass.
    struct RunState {
        int result = 0;
        int errorCategory = 0;
        int errorCause = 0;
        int previousStatus = 0; // a connect status (Run starts it at "not connected")
        uint64_t reconnectStart = 0;
    };
    enum class Group { Waiting, Failed, Ready };

    Step RunPass(RunState& run);
    Step JoinWhenDue(int& status, RunState& run);
    bool ReconnectStartDue(RunState& run);
    Step StepConnectingClients(int status);
    Group ConnectingGroup(int status);
    bool ReconnectGateOpen(CVaskProjectionClientNetwork& client, int status);
    Step ServeClients(RunState& run);
    void CheckClientsStatus();
    fd_set WaitForReadableSockets();
    Step DispatchReceived(const fd_set& readable, RunState& run);
    Turn TakeTurn(CVaskProjectionClient* client, const fd_set& readable, RunState& run);
    Turn ReceiveFrom(CVaskProjectionClientNetwork& client, RunState& run);
    int FinishRun(const RunState& run);
    void LogClients();

    const RunLog m_log;
    std::list<CVaskProjectionClient*> m_clientList;
    std::mutex m_listMutex; // guards the list against readers on other threads (tests)
    bool m_bRunThread = false; // under sSYNCRO_PROJECTIONSERVER
    bool m_bKillFlg = false;   // under sSYNCRO_PROJECTIONSERVER

protected:
    IProjectionServerManager* m_pManager = nullptr;

private:
    wchar_t m_wszPassPhrase[kPassPhraseLength] = {};
    bool m_bUsePassPhrase = false;
};

// The network layer of the server: adds nothing.
class LUMORA_EXPORT CVaskProjectionServerNetwork : public CVaskProjectionServer {
protected:
    explicit CVaskProjectionServerNetwork(const RunLog& log) : CVaskProjectionServer(log) {}
};

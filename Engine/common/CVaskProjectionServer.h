#pragma once
// The connect-sequence server: one worker thread per local interface address
// that carries the session clients of that address from the network join to
// a running session, then waits on their control sockets and hands every
// received message to the client that owns the socket. This base holds what
// both generations share: the factory, the client list, the run and kill
// flags (under sSYNCRO_PROJECTIONSERVER), the pass phrase, start and end.
#include <atomic>
#include <list>
#include <mutex>

#include "Base/LumoraExport.h"
#include "Engine/Mac/CommonMac_Foundation/CThreadMac.h"
#include "Engine/common/CIPAddress.h"
#include "Engine/common/ProjectionServerOwners.h"

class CVaskProjectionClient;

class LUMORA_EXPORT CVaskProjectionServer : public CThreadMac {
public:
    static constexpr int kApplicationTypeTRV = 0;
    static constexpr int kApplicationTypeTRV10 = 3;
    static constexpr int kPassPhraseLength = 64; // wide characters, terminator included
    static constexpr int kStartWaitCount = 20;
    static constexpr unsigned int kPollMs = 100;

    // 0 makes the older generation's server, 3 the multi-user one; any other
    // type gives null. The caller owns the result.
    static CVaskProjectionServer* CreateVaskProjectionServer(int applicationType);

    ~CVaskProjectionServer() override;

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
    CVaskProjectionServer();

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

    CIPAddress m_cLocalAddress;
    int m_nPort = 0;

private:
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
    CVaskProjectionServerNetwork() = default;
};

#pragma once
// The projector manager of the older single-user generation: one
// connect-sequence server session per projector, counted by the manager,
// which tells the engine once about the whole group (projector id -1) when
// every session has reported, drops a projector's repeated error or close
// notice, and posts the final close when the last server thread ends.
//
// The connect-sequence servers reach it as IProjectionServerManager, the
// older session clients as ISessionProjectorManagerTRV.
//
// Locking: the counters, the status and the reported set are guarded by the
// connect-status mutex. Notices are decided under it and forwarded after it
// is released, so a notice path that comes back to the manager (the last
// server's close notice, a controller asking the manager) cannot block on it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "Engine/common/AtomicRecord.h"
#include "Engine/common/CProjectorManagerNetwork.h"
#include "Engine/common/ProjectionServerOwners.h"
#include "Engine/common/SessionEndNotices.h"
#include "Engine/common/VaskProjectionNotice.h"

// The connect-sequence servers started and not ended. Ends may come before
// the start is counted (a server that fails at once): the count goes below
// zero and the later addition makes up for it, so exactly one end, the one
// that brings the count from one to zero, sees the last server go.
class LUMORA_EXPORT CProjectorManagerTRVServerCount {
public:
    void Reset() { m_running.store(0, std::memory_order_release); }
    void Add(int count) { m_running.fetch_add(count, std::memory_order_acq_rel); }
    bool Ended() { return m_running.fetch_sub(1, std::memory_order_acq_rel) == 1; }
    int Running() const { return m_running.load(std::memory_order_acquire); }

private:
    std::atomic<int> m_running{0};
};

class LUMORA_EXPORT CProjectorManagerTRV : public CProjectorManagerNetwork,
                                           public ISessionProjectorManagerTRV,
                                           public IProjectionServerManager {
public:
    static constexpr int kRetLeaveNetwork = -431;
    // Keyword characters copied for a connect (a terminator follows).
    static constexpr int kKeywordChars = 16;

    CProjectorManagerTRV();
    ~CProjectorManagerTRV() override;

    // Overrides of the base slots, in their order.
    int DisconnectProjector(int projectorId, bool terminate) override;
    void NoteUserDisconnect() override { m_sessionEnd.RecordUserDisconnect(); }
    int PrepareConnectProjector(_TRVENGINE_CONNECTPROJLIST* list) override;
    int ConnectProjector(CProjector* projector, CDisplay* display, int count, wchar_t* keyword, wchar_t* userName,
                         bool audio) override;
    using CProjectorManagerNetwork::ConnectProjector;
    int CallbackMessage(int code, void* data, int size) override;
    bool IsConnecting() override;

    // Connect status and counts (all under the connect-status mutex). This
    // generation uses NotConnect to Reconnecting.
    ManagerStatus GetTRV10ConnectStatus() override;
    // Counts the report: Session once every listed projector's session
    // has reported it, Connecting and Reconnecting once every server is
    // ready for it; any other status at once.
    int ReportSessionStatus(ManagerStatus status) override;
    void ConnectedCountDown() override;
    void SetServerRecvWaitOKCount(int delta) override;
    void SetCheckConnectSSIDFlg(bool joined) override { m_session.bCheckConnectSSID = joined; }
    bool GetCheckConnectSSIDFlg() const { return m_session.bCheckConnectSSID.load(); }
    void ConnectEnd(CVaskProjectionServer* server, int code, int category, int cause) override;
    SessionEndNotices* GetSessionEndNotices() override { return &m_sessionEnd; }
    // A session's end still being told counts: every notice of the session
    // goes up before the all-ended one.
    bool StillRunning() override;

    // Read-only views for the engine's tests and logs.
    int GetConnectMax();
    int GetConnectedCount();
    int GetDisconnectCount();
    int GetServerRecvWaitOKCount();
    bool IsSuccessReported();
    int GetRunningServerCount() const { return m_cRunningServers.Running(); }
    // Test hooks: the connect list size, and the number of servers started
    // (and running) for a test that plays the servers itself.
    void SetConnectMaxForTesting(int count);
    void SetRunningServersForTesting(int count);
    // Whether the records of a connect stand as a prepare leaves them.
    bool AreConnectRecordsFreshForTesting();

    // ISessionProjectorManager: this manager answers the older generation's
    // queries.
    ISessionProjectorManagerTRV* GetProjectorManagerTRV() override { return this; }
    bool IsTRVManager() override { return true; }

    // IProjectionServerManager.
    int GetConncectMode() override { return CProjectorManagerNetwork::GetConncectMode(); }
    INetworkManager* GetNetworkManager() override { return CProjectorManagerNetwork::GetNetworkManager(); }
    int ConfirmClientResolutions() override { return CProjectorManagerNetwork::ConfirmClientResolutions(); }
    // The multi-user session steps do not exist in this generation.
    int NextDisconnectCmd() override { return 0; }
    int GetUserListCmd() override { return 0; }
    int NextMalutiLayoutCmd() override { return 0; }
    int NextModerationCmd() override { return 0; }
    int SendWebRTCCmd() override { return 0; }
    int NextReconnectCmd() override { return CProjectorManagerNetwork::NextReconnectCmd(); }

protected:
    IProjectionServerManager* GetProjectionServerManager() override { return this; }

private:
    // One notice to hand to the controller once the lock is released.
    struct Post {
        int code = 0;
        std::vector<unsigned char> record; // empty: no data
        bool hasData = false;
    };
    int Forward(Post& post);

    // Under m_mtxConnectStatus.
    std::mutex m_mtxConnectStatus;
    ManagerStatus m_nConnectStatus = ManagerStatus::NotConnect;
    // Servers ready for the next step (+1 and -1 by the servers), also
    // across a prepare: a server of the earlier connect gives its count
    // back when it ends.
    int m_nServerRecvWaitOKCount = 0;
    // One connect, started afresh as a whole by each prepare: the servers
    // started (a size kept apart from the server list, which the server
    // threads must not walk), the listed projectors and those that sent
    // their connect request.
    struct ConnectRound {
        int nServerCount = 0;
        int nConnectMax = 0;
        int nConnectRequests = 0;
        bool operator==(const ConnectRound&) const = default;
    };
    ConnectRound m_round;
    // What the sessions of the connect reported, started afresh as a whole
    // by the prepare and by each projector's connect: sessions up, sessions
    // failed or closed, whether the group's success went up, and the
    // projectors whose error or close went up (a repeat is dropped).
    struct SessionReports {
        int nConnectedCount = 0;
        int nDisconnectCount = 0;
        bool bSuccessReported = false;
        std::set<int32_t> setReportedProjectors;
        bool operator==(const SessionReports&) const = default;
    };
    SessionReports m_reports;
    // Without a lock, started afresh by each prepare: flags the servers set
    // and the notice path reads, one at a time. bCheckConnectSSID: this
    // connect's servers asked about the projector's network, so a lost
    // connection asks whether the computer left it.
#define LUMORA_TRV_MANAGER_SESSION_FIELDS(X) X(bool, bCheckConnectSSID, false)
    LUMORA_ATOMIC_RECORD(SessionFlags, LUMORA_TRV_MANAGER_SESSION_FIELDS);
#undef LUMORA_TRV_MANAGER_SESSION_FIELDS
    SessionFlags m_session;
    // The servers still running: the end that brings it to zero posts the
    // final close notice, once, however many servers end together.
    CProjectorManagerTRVServerCount m_cRunningServers;
    // The session's end, told once with its cause: the close of the last
    // server and the losses the clients find.
    void PostClose(const SessionEndCause& cause);
    SessionEndNotices m_sessionEnd{[this](const SessionEndCause& cause) { PostClose(cause); }};
};

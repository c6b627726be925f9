/*
 * Runs the connect-sequence server's worker thread. Run repeats RunPass until a step ends the run,
 * and FinishRun then closes every control socket and reports the result to the manager. Each pass
 * reads the manager's connect status and joins the network in the join statuses (a reconnect only
 * after a start wait). It then steps the connecting clients through the generation's hooks, runs
 * the manager's commands, waits on the listening and control sockets, and dispatches reads. The
 * state of one run lives in RunState on the thread's stack. The run and kill flags are shared with
 * other threads under the static lock, and the client list under m_listMutex. StartServer and
 * EndServer are called from outside the thread, and EndServer waits for the run flag to clear.
 */
#include "Engine/common/CVaskProjectionServer.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>
#include <sys/socket.h>
#include <sys/time.h>

#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CStLock.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/CVaskProjectionClientStatusRule.h"
#include "Engine/common/ChannelLog.h"

// The run and kill flags of every server.
static LUMORA_SYNCRO_MUTEX(sSYNCRO_PROJECTIONSERVER);

CVaskProjectionServer* CVaskProjectionServer::CreateVaskProjectionServer(int applicationType)
{
    switch (applicationType) {
    case kApplicationTypeTRV: return new CVaskProjectionServerTRV();
    case kApplicationTypeTRV10: return new CVaskProjectionServerTRV10();
    default: return nullptr;
    }
}

CVaskProjectionServer::CVaskProjectionServer(const RunLog& log) : m_log(log) {}

CVaskProjectionServer::~CVaskProjectionServer()
{
    // A server destroyed without an earlier EndServer still has its thread stopped and its list
    // emptied here.
    EndServer();
}

int CVaskProjectionServer::Setup(CIPAddress& localAddress, int port, IProjectionServerManager* manager)
{
    m_cLocalAddress = localAddress;
    m_nPort = port;
    m_pManager = manager;
    // The list is cleared under m_listMutex because test readers may look at it from another
    // thread; the other fields are plain members.
    std::lock_guard lock(m_listMutex);
    m_clientList.clear();
    return 0;
}

void CVaskProjectionServer::AddVaskProjectionClient(CVaskProjectionClient* client)
{
    std::lock_guard lock(m_listMutex);
    m_clientList.push_back(client);
}

size_t CVaskProjectionServer::GetClientCountForTesting()
{
    std::lock_guard lock(m_listMutex);
    return m_clientList.size();
}

std::list<CVaskProjectionClient*>::iterator
CVaskProjectionServer::RemoveClient(std::list<CVaskProjectionClient*>::iterator it)
{
    std::lock_guard lock(m_listMutex);
    return m_clientList.erase(it);
}

void CVaskProjectionServer::SetUsePassPhrase(const wchar_t* passPhrase, bool use)
{
    // Clearing the whole buffer first leaves a terminator after any copied text.
    std::memset(m_wszPassPhrase, 0, sizeof m_wszPassPhrase);
    if (passPhrase) {
        // Copies at most 63 characters and stops at the source's terminator. A 70-character phrase
        // keeps its first 63, and a null phrase leaves the buffer empty.
        for (int i = 0; i < kPassPhraseLength - 1 && passPhrase[i] != 0; ++i)
            m_wszPassPhrase[i] = passPhrase[i];
    }
    m_bUsePassPhrase = use;
}

void CVaskProjectionServer::GetPassPhrase(wchar_t* out) const
{
    // Copies the whole array, zero padding included, so `out` must hold kPassPhraseLength wide
    // characters.
    std::memcpy(out, m_wszPassPhrase, sizeof m_wszPassPhrase);
}

int CVaskProjectionServer::StartServer()
{
    // The thread body receives this server; a non-zero result means no thread was started.
    if (CreateThread(0, this) != 0) {
        ControllerLog(L"%ls. %ld CreateThread failed", LOG_AT(L"CVaskProjectionServer::StartServer()"));
        return -1;
    }
    // The count drops before the check, so 20 gives at most 19 pauses, about 1.9 s. The result is
    // 0 even when the run flag never rose.
    int counter = kStartWaitCount;
    while (!IsRunThread()) {
        --counter;
        if (counter <= 0)
            break;
        CToolMac::Sleep(kPollMs);
    }
    return 0;
}

int CVaskProjectionServer::EndServer()
{
    // Also a thread that has not set its run flag yet is asked to end: the
    // join below would otherwise wait for a thread that nothing stops.
    int status = 0;
    if (IsRunThread() || GetRunStatus(&status) == 0) {
        // After the kill flag is set, this waits until FinishRun clears the run flag. RunPass
        // checks the kill flag at the start of each pass, so the wait lasts at most about one
        // pass.
        SetKillFlg(true);
        while (IsRunThread())
            CToolMac::Sleep(kPollMs);
    }
    // The run flag drops before FinishRun's last steps (AfterRunEnded, ExitThread), so one more
    // pause comes before DeleteThread.
    CToolMac::Sleep(kPollMs);
    DeleteThread();
    // Only the list is emptied; the clients themselves are not deleted.
    std::lock_guard lock(m_listMutex);
    m_clientList.clear();
    return 0;
}

bool CVaskProjectionServer::IsRunThread()
{
    // The lock is static, so every server's flags share it.
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    return m_bRunThread;
}

void CVaskProjectionServer::SetRunThread(bool run)
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    m_bRunThread = run;
}

bool CVaskProjectionServer::GetKillFlg()
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    return m_bKillFlg;
}

void CVaskProjectionServer::SetKillFlg(bool kill)
{
    CStLock lock(&sSYNCRO_PROJECTIONSERVER, true);
    m_bKillFlg = kill;
}

bool CVaskProjectionServer::StillRunning()
{
    if (!IsRunThread())
        return false;
    ControllerLog(L"DisconnectCheck: Server(%p) is running", static_cast<void*>(this));
    return true;
}

int CVaskProjectionServer::SetWQSServerSockOptions(int descriptor, int timeoutMs)
{
    CWQSSocketMac socket;
    const int on = 1;
    // Each failed option has its own code, so the caller can tell which one it was.
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return -1;
    timeval timeout{};
    timeout.tv_sec = 0;
    // The whole time-out goes into microseconds with tv_sec at 0; e.g. 50 ms gives tv_usec 50000.
    timeout.tv_usec = static_cast<suseconds_t>(timeoutMs) * 1000;
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
                          sizeof timeout) != 0)
        return -3;
    // With SO_NOSIGPIPE a write to a closed peer returns an error instead of raising SIGPIPE.
    if (socket.setsockopt(descriptor, SOL_SOCKET, SO_NOSIGPIPE, reinterpret_cast<const char*>(&on), sizeof on) != 0)
        return -4;
    return 0;
}

int CVaskProjectionServer::ErrorProcessCommon(bool reconnecting, int errorCode, SetErrorFunction setError)
{
    int result = 0;
    // Walks the list without m_listMutex; only network clients take part.
    for (CVaskProjectionClient* client : m_clientList) {
        auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client);
        if (!network)
            continue;
        // Outside a reconnect every network client gets the error. While reconnecting, only
        // retrying clients count: one that may still reconnect makes the result 1 and is left
        // alone, one that may not gets the error. Other clients stay untouched.
        if (!reconnecting) {
            ControllerLog(L"%ls. %ld Set SSID Error.", LOG_AT(L"CVaskProjectionServer::ErrorProcess()"));
            setError(client, errorCode);
        } else if (network->GetRetryConnectingFlg()) {
            if (network->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Reconnecting", LOG_AT(L"CVaskProjectionServer::ErrorProcess()"));
                result = 1;
            } else {
                setError(client, errorCode);
            }
        }
    }
    return result;
}

// ---------------------------------------------------------------- the thread body

int CVaskProjectionServer::Run(void*)
{
    // Starting from NotConnect means a first pass in ReconnectBegin starts the start wait instead
    // of joining at once.
    RunState run;
    run.previousStatus = ManagerStatus::NotConnect;
    if (m_log.clientsAtStart)
        LogClients();
    BeginRun();
    SetRunThread(true);
    // All work is in RunPass; the empty body just repeats passes until one ends the run.
    while (RunPass(run) != Step::End) {
    }
    return FinishRun(run);
}

CVaskProjectionServer::Step CVaskProjectionServer::RunPass(RunState& run)
{
    // Checked first on every pass, so a kill request ends the run at the next pass with result 0.
    if (GetKillFlg()) {
        run.result = 0;
        return Step::End;
    }
    if (!m_pManager) {
        // Nothing steers the group: the thread only waits for its end.
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    }
    // NotConnect pauses and tries again, Stop ends the run, and any other status is served.
    ManagerStatus status = m_pManager->GetTRV10ConnectStatus();
    if (status == ManagerStatus::NotConnect) {
        if (m_log.idlePasses)
            ControllerLog(L"%ls. %ld TRV10STATUS_NOT_CONNECT Sleep.", LOG_AT(RunName()));
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    }
    if (status == ManagerStatus::Stop) {
        ControllerLog(L"%ls. %ld Stop VaskServer.(Reject Master Session)", LOG_AT(RunName()));
        // Stop ends the run with the result unchanged, 0 unless a step set it.
        return Step::End;
    }
    BeginPass(status, run.previousStatus);
    if (status == ManagerStatus::JoinNetwork || status == ManagerStatus::ReconnectBegin) {
        // Go from the join lets this same pass go on, with the status the join may have updated.
        const Step joined = JoinWhenDue(status, run);
        if (joined != Step::Go)
            return joined;
    }
    if (StepConnectingClients(status) == Step::NextPass)
        return Step::NextPass;
    if (!ReadyToServe()) {
        // Nothing to wait on yet (such as a reconnect's start wait before
        // any listening socket): pause like any idle pass instead of
        // spinning through the passes.
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    }
    // A failed manager command, or in Session a non-zero resolution check, ends the run with -3,
    // which FinishRun reports as kRetCodeConnectionLost.
    if (!RunManagerCommands(status) ||
        (status == ManagerStatus::Session && m_pManager->ConfirmClientResolutions() != 0)) {
        run.result = -3;
        return Step::End;
    }
    return ServeClients(run);
}

// A reconnect joins once the status has stayed at its beginning for the
// start wait; the join moves the group on to connecting or reconnecting.
CVaskProjectionServer::Step CVaskProjectionServer::JoinWhenDue(ManagerStatus& status, RunState& run)
{
    const bool reconnecting = status == ManagerStatus::ReconnectBegin;
    // While the start wait runs, Go lets the pass go on without a join.
    if (reconnecting && !ReconnectStartDue(run))
        return Step::Go;
    const Step joined = JoinNetwork(reconnecting);
    if (joined != Step::Go)
        return joined;
    // The manager is told the group now connects or reconnects, and the status is read again so
    // the rest of the pass uses the new one.
    m_pManager->ReportSessionStatus(reconnecting ? ManagerStatus::Reconnecting : ManagerStatus::Connecting);
    status = m_pManager->GetTRV10ConnectStatus();
    return Step::Go;
}

bool CVaskProjectionServer::ReconnectStartDue(RunState& run)
{
    // E.g. the first ReconnectBegin pass at tick 10000 records the start and returns false. A pass
    // at 12000 is 2000 ms in, under 5000, so it still waits; a pass at 15000 or later is due. Once
    // previousStatus holds another value (BeginPass may change it), the wait starts over.
    const uint64_t now = CToolMac::GetTickCount();
    bool due = true;
    if (run.previousStatus != ManagerStatus::ReconnectBegin) {
        run.reconnectStart = now;
        due = false;
    } else if (now - run.reconnectStart < kReconnectStartWaitMs) {
        if (m_log.serverInReconnectWait)
            ControllerLog(L"%ls. %ld Srv=%p Reconnect Start Wait.", LOG_AT(RunName()), static_cast<void*>(this));
        else
            ControllerLog(L"%ls. %ld Reconnect Start Wait.", LOG_AT(RunName()));
        due = false;
    }
    // Recording this pass as ReconnectBegin lets the next pass go on with the same wait.
    run.previousStatus = ManagerStatus::ReconnectBegin;
    return due;
}

CVaskProjectionServer::Step CVaskProjectionServer::StepConnectingClients(ManagerStatus status)
{
    // In statuses the generation does not step, the pass goes straight on to serving.
    if (!StepsClientsIn(status))
        return Step::Go;
    switch (ConnectingGroup(status)) {
    // Waiting starts the next pass without serving sockets. Failed skips the steps but still
    // serves sockets.
    case Group::Waiting: return Step::NextPass;
    case Group::Failed: return Step::Go; // a failed group is not stepped on this pass
    case Group::Ready: break;
    }
    for (CVaskProjectionClient* client : Clients()) {
        CVaskProjectionClientNetwork* own = OwnClient(client);
        // Each client must pass the reconnect gate before it is stepped.
        if (own && ReconnectGateOpen(*own, status))
            StepClient(*own, status);
    }
    return Step::Go;
}

CVaskProjectionServer::Group CVaskProjectionServer::ConnectingGroup(ManagerStatus status)
{
    for (CVaskProjectionClient* client : Clients()) {
        CVaskProjectionClientNetwork* own = OwnClient(client);
        if (!own)
            continue;
        const VaskClientStatus clientStatus = own->GetConnectStatus();
        // The first client of a status the generation waits for makes the whole group wait, even
        // if a later client has failed.
        if (WaitsForClient(clientStatus))
            return Group::Waiting;
        // While reconnecting, only a retrying client that may no longer reconnect and is in Error
        // fails the group; in other statuses any client in Error does.
        const bool failed = status == ManagerStatus::Reconnecting
                                ? (own->GetRetryConnectingFlg() && !own->IsEnableToReconnect() &&
                                   clientStatus == VaskClientStatus::Error)
                                : clientStatus == VaskClientStatus::Error;
        if (failed)
            return Group::Failed;
    }
    return Group::Ready;
}

// While the group reconnects, a retrying client is stepped only inside its
// reconnect window and once its interval has passed.
bool CVaskProjectionServer::ReconnectGateOpen(CVaskProjectionClientNetwork& client, ManagerStatus status)
{
    // Outside Reconnecting, and for clients that do not retry, the gate is always open.
    if (status != ManagerStatus::Reconnecting || !client.GetRetryConnectingFlg())
        return true;
    if (!client.IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld Reconnecting timeout.", LOG_AT(RunName()));
        // A client past its reconnect window is marked timed out and not stepped.
        client.SetConnectTimeOut();
        return false;
    }
    return client.IsOKReconnectInterval();
}

void CVaskProjectionServer::RequestConnect(CVaskProjectionClientNetwork& client)
{
    // Stops after a successful connect or when the window is closed. Otherwise the socket is
    // closed, the client goes back to ReqConnect, and the stopwatch starts the retry interval
    // again.
    if (client.ConnectProjectorTRV10() == 0 || !client.IsEnableToReconnect())
        return;
    client.CloseVaskSocket();
    client.SetConnectStatus(VaskClientStatus::ReqConnect);
    ControllerLog(L"%ls. %ld Retry Reconnecting - STATUS_VASK_REQ_CONNECT", LOG_AT(RunName()));
    client.SetReconnectStopWatch();
}

bool CVaskProjectionServer::BeginReconnect(CVaskProjectionClientNetwork& client)
{
    if (!client.IsEnableToReconnect()) {
        client.SetConnectTimeOut();
        return false;
    }
    ControllerLog(L"%ls. %ld Start Reconnecting.", LOG_AT(RunName()));
    // Returning true after clearing the stopwatch and closing the socket tells the caller to
    // connect anew.
    client.ClearReconnectStopWatch();
    client.CloseVaskSocket();
    return true;
}

CVaskProjectionServer::Step CVaskProjectionServer::ServeClients(RunState& run)
{
    CheckClientsStatus();
    const fd_set readable = WaitForReadableSockets();
    // A failed accept ends the run before any read is dispatched.
    if (!AcceptConnections(readable) || DispatchReceived(readable, run) == Step::End)
        return Step::End;
    // An emptied list ends the run with its current result.
    if (Clients().empty()) {
        ControllerLog(L"%ls. %ld List Empty.", LOG_AT(RunName()));
        return Step::End;
    }
    return Step::NextPass;
}

void CVaskProjectionServer::CheckClientsStatus()
{
    for (CVaskProjectionClient* client : Clients()) {
        CVaskProjectionClientNetwork* own = OwnClient(client);
        // Only clients with an open control socket are checked.
        if (own && own->GetVaskSocket() != -1)
            own->CheckVASKStatus();
    }
}

// A socket the projector already ended stays out, so the pass waits instead
// of finding it readable at once.
fd_set CVaskProjectionServer::WaitForReadableSockets()
{
    fd_set readable;
    FD_ZERO(&readable);
    // The listening socket, if any, is the first highest descriptor; highest stays -1 when nothing
    // can be watched.
    int highest = ListeningSocket();
    if (highest != -1)
        FD_SET(highest, &readable);
    for (CVaskProjectionClient* client : Clients()) {
        CVaskProjectionClientNetwork* own = OwnClient(client);
        const int fd = own ? own->GetVaskSocket() : -1;
        // Sockets with a connect in progress are also left out of the set.
        if (fd == -1 || own->IsVaskSocketEndedByPeer() ||
            CVaskProjectionClientStatusRule::IsConnectInProgress(own->GetConnectStatus()))
            continue;
        FD_SET(fd, &readable);
        highest = std::max(highest, fd);
    }
    Select(highest, &readable);
    return readable;
}

CVaskProjectionServer::Step CVaskProjectionServer::DispatchReceived(const fd_set& readable, RunState& run)
{
    // Clients() is read again each turn because RemoveClient changes the list. A removal moves on
    // through the returned iterator, and every other turn moves on with ++it.
    for (auto it = Clients().begin(); it != Clients().end();) {
        switch (TakeTurn(*it, readable, run)) {
        case Turn::End: return Step::End;
        case Turn::Remove: it = RemoveClient(it); break;
        case Turn::Keep:
        case Turn::Receive: ++it; break;
        }
    }
    return Step::NextPass;
}

CVaskProjectionServer::Turn CVaskProjectionServer::TakeTurn(CVaskProjectionClient* client, const fd_set& readable,
                                                            RunState& run)
{
    // Clients of other kinds stay on the list untouched.
    auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client);
    if (!network)
        return Turn::Keep;
    int fd = -1;
    // fd is filled only when the screen returns Receive.
    const Turn screened = ScreenForReceive(*network, fd);
    if (screened != Turn::Receive)
        return screened;
    // A socket not reported ready is kept for the next pass.
    if (!FD_ISSET(fd, &readable))
        return Turn::Keep;
    return ReceiveFrom(*network, run);
}

CVaskProjectionServer::Turn CVaskProjectionServer::SocketlessTurn(CVaskProjectionClientNetwork& client,
                                                                  VaskClientStatus clientStatus, bool reconnecting)
{
    if (!reconnecting) {
        // Outside a reconnect the generation's note is logged and the client is dropped.
        ControllerLog(L"%ls. %ld %ls", LOG_AT(RunName()), m_log.invalidSocketNote);
        return Turn::Remove;
    }
    // During a reconnect a client stays while its window is open, or while it is neither
    // disconnecting nor in Error. E.g. a client in Error with a closed window is removed.
    if (client.IsEnableToReconnect() || (!client.IsNowDisconnecting() && clientStatus != VaskClientStatus::Error))
        return Turn::Keep;
    ControllerLog(L"%ls. %ld (Reconnecting is failed.)", LOG_AT(RunName()));
    return Turn::Remove;
}

// A read that fails outside a reconnect fails the run with the client's
// error: a failed receive (-13) drops the client and the passes go on, any
// other failure ends the thread body. A connection the projector closed
// (-14) only drops the client.
CVaskProjectionServer::Turn CVaskProjectionServer::ReceiveFrom(CVaskProjectionClientNetwork& client, RunState& run)
{
    const int received = client.ReceiveVaskData();
    // A closed connection drops the client without touching run.result.
    if (received == -14) {
        client.CloseVaskSocket();
        return Turn::Remove;
    }
    if (received >= 0)
        return Turn::Keep;
    // The error details are stored even when the run goes on, so a later end reports the last
    // failure's category and cause.
    run.errorCategory = client.GetVaskDataErrorCategory();
    run.errorCause = client.GetVaskDataErrorCause();
    const ManagerStatus now = m_pManager->GetTRV10ConnectStatus();
    if (m_log.receiveFailureStatus)
        ControllerLog(L"%ls. %ld pClient->ReceiveVaskData()nTRV10ConnectStatus = %d", LOG_AT(RunName()), static_cast<int>(now));
    // During the reconnect statuses a failed read keeps the client and leaves the result
    // unchanged.
    if (now == ManagerStatus::ReconnectBegin || now == ManagerStatus::Reconnecting)
        return Turn::Keep;
    // The result -2 is set before the split, so a removal for -13 still makes the later end report
    // a failure.
    run.result = -2;
    if (received != -13)
        return Turn::End;
    ControllerLog(L"%ls. %ld (Receiving data is failed.)", LOG_AT(RunName()));
    client.CloseVaskSocket();
    return Turn::Remove;
}

void CVaskProjectionServer::LogClients()
{
    for (CVaskProjectionClient* client : Clients()) {
        if (auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client))
            ControllerLog(L"%ls. %ld client projectorID=%d address=%s", LOG_AT(RunName()), network->GetProjectorID(),
                network->GetProjectorIPAddress().GetString());
    }
}

int CVaskProjectionServer::FinishRun(const RunState& run)
{
    ReleaseRunResources();
    // The control sockets are closed after the generation has released its own resources.
    for (CVaskProjectionClient* client : Clients()) {
        if (auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client))
            network->CloseVaskSocket();
    }
    int result = run.result;
    // Without a manager nothing is reported and the raw result is used. With one, any non-zero
    // result, e.g. -2 or -3, becomes kRetCodeConnectionLost.
    if (m_pManager) {
        if (result != 0)
            result = kRetCodeConnectionLost;
        m_pManager->ConnectEnd(this, result, run.errorCategory, run.errorCause);
    }
    // The run flag is cleared only after the report, so EndServer's wait lasts until ConnectEnd
    // has returned.
    SetRunThread(false);
    AfterRunEnded();
    // ExitThread receives the reported result; the return after it is reached only if ExitThread
    // comes back.
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

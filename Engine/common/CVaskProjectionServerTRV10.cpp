/*
 * Runs the multi-user generation's connect sequence on one interface. Each run makes a fresh
 * socket facade in BeginRun and waits on its session socket in Select. AfterRunEnded clears that
 * pointer before it frees the facade. Each pass first moves the manager's disconnect commands on,
 * then steps clients in the connecting statuses. Clients held in WaitMaster are released once the
 * status becomes TRV10STATUS_CONNECTING_REST. In the session status the manager's layout,
 * moderation, WebRTC and reconnect commands run, and messages are read from every client that has
 * a control socket.
 */
#include "Engine/common/CVaskProjectionServerTRV10.h"
#include "Engine/common/LogSite.h"

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CTool.h"
#include "Engine/common/CVaskProjectionClientStatusRule.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/CWQSSocketWrapping.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/SessionSocket.h"
#include "Engine/common/ServerSelect.h"

namespace {

// Applied by the common error handling to each client; clients of the other generation are
// skipped.
void SetTRV10ClientError(CVaskProjectionClient* client, int errorCode)
{
    if (auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client))
        trv10->SetError(errorCode);
}

// The client steps receive only clients OwnClient gave: this generation's.
CVaskProjectionClientTRV10& AsMultiUserClient(CVaskProjectionClientNetwork& client)
{
    // The unchecked cast relies on OwnClient having already kept only this generation's clients.
    return static_cast<CVaskProjectionClientTRV10&>(client);
}

// A failed send is retried after the reconnect interval.
void RetryAfterInterval(CVaskProjectionClientTRV10& trv10)
{
    // ReqReconnect plus the stopwatch makes BeginReconnect wait out the interval before the client
    // returns to ReqConnect.
    trv10.SetConnectStatus(VaskClientStatus::ReqReconnect);
    trv10.SetReconnectStopWatch();
}

} // namespace

uint64_t CVaskProjectionServerTRV10::ReplyTimeoutMs()
{
    const int setting = CPerformanceInfo::GetReplyTimeout();
    // Any negative setting selects the default. Example: -1 gives 10000 ms, 3000 gives 3000 ms,
    // and 0 gives 0, so a reply is overdue at once.
    return setting >= 0 ? static_cast<uint64_t>(setting) : kReplyTimeoutMs;
}

CVaskProjectionServerTRV10::CVaskProjectionServerTRV10() : CVaskProjectionServerNetwork(kRunLog) {}

CVaskProjectionServerTRV10::~CVaskProjectionServerTRV10()
{
    // The server thread is ended here while the facade and its socket still exist.
    EndServer();
}

IProjectionServerManager* CVaskProjectionServerTRV10::GetProjectorManagerTRV10()
{
    // The opposite test from the older server, so a manager is claimed by one generation only.
    return (m_pManager && !m_pManager->IsTRVManager()) ? m_pManager : nullptr;
}

int CVaskProjectionServerTRV10::ErrorProcess(bool reconnecting, int errorCode)
{
    return ErrorProcessCommon(reconnecting, errorCode, &SetTRV10ClientError);
}

CVaskProjectionClientNetwork* CVaskProjectionServerTRV10::OwnClient(CVaskProjectionClient* client) const
{
    return dynamic_cast<CVaskProjectionClientTRV10*>(client);
}

void CVaskProjectionServerTRV10::BeginPass(int status, int& previousStatus)
{
    // Runs on every pass, before any status check, so disconnect commands move on even while the
    // network is being joined.
    m_pManager->NextDisconnectCmd();
    // These two statuses are never recorded, so the log line compares the last other status with
    // the next one.
    if (status == TRV10STATUS_JOIN_NETWORK || status == TRV10STATUS_RECONNECT_BEGIN)
        return;
    // Example: after SESSION, a pass in SESSION logs nothing; a pass in RECONNECTING logs one
    // change and records it.
    if (status != previousStatus)
        ControllerLog(L"%ls. %ld Srv=%p status %d -> %d", LOG_AT(kRunName), static_cast<void*>(this),
            previousStatus, status);
    previousStatus = status;
}

CVaskProjectionServer::Step CVaskProjectionServerTRV10::JoinNetwork(bool reconnecting)
{
    INetworkManager* network = m_pManager->GetNetworkManager();
    // The code given here is only logged; ErrorProcess always receives kJoinFailed, and its zero
    // result ends the run.
    auto failed = [&](const wchar_t* what, int code) {
        ControllerLog(L"%ls. %ld Srv=%p %ls Error!!(%d)", LOG_AT(kRunName), static_cast<void*>(this), what,
            code);
        if (ErrorProcess(reconnecting, kJoinFailed) == 0)
            return Step::End;
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    };
    if (!network)
        return failed(L"NULL == piNetworkManager", -1);
    const int mode = m_pManager->GetConncectMode();
    if (mode == 0)
        return Step::Go;
    m_pManager->SetCheckConnectSSIDFlg(false);
    bool connected = false;
    // In Marten mode connected stays false, so the SSID is always set again.
    if (CTool::IsMartenMode(mode)) {
        ControllerLog(L"%ls Skip CheckConnectSSID", kRunName);
    } else {
        const int checked = network->CheckConnectSSID(&connected, true);
        if (checked != 0)
            return failed(L"CheckConnectSSID", checked);
    }
    if (connected) {
        m_pManager->SetCheckConnectSSIDFlg(true);
        return Step::Go;
    }
    wchar_t passPhrase[kPassPhraseLength];
    GetPassPhrase(passPhrase);
    const int joined = network->SetConnectSSID(reconnecting, passPhrase, IsUsePassPhrase());
    if (joined != 0)
        return failed(L"SetConnectSSID", joined);
    m_pManager->SetCheckConnectSSIDFlg(true);
    return Step::Go;
}

bool CVaskProjectionServerTRV10::StepsClientsIn(int status) const
{
    // Unlike the older server, clients are also stepped in TRV10STATUS_CONNECTING_REST, the phase
    // that releases the WaitMaster clients.
    return status == TRV10STATUS_CONNECTING || status == TRV10STATUS_CONNECTING_REST ||
           status == TRV10STATUS_RECONNECTING;
}

// The clients after the master wait in WaitMaster until the rest of the
// group connects.
void CVaskProjectionServerTRV10::StepClient(CVaskProjectionClientNetwork& client, int status)
{
    CVaskProjectionClientTRV10& trv10 = AsMultiUserClient(client);
    VaskClientStatus clientStatus = trv10.GetConnectStatus();
    if (status == TRV10STATUS_CONNECTING_REST && clientStatus == VaskClientStatus::WaitMaster) {
        // The local status is updated as well, so the released client sends its connect request on
        // this same pass.
        trv10.SetConnectStatus(VaskClientStatus::ReqConnect);
        clientStatus = VaskClientStatus::ReqConnect;
    }
    switch (clientStatus) {
    case VaskClientStatus::ReqConnect: RequestConnect(trv10); break;
    case VaskClientStatus::ReqConnect2: StepConnectRequested(trv10); break;
    case VaskClientStatus::Connecting: StepConnectRunning(trv10); break;
    case VaskClientStatus::ReqReconnect:
        // The try count is not reset here, unlike the older generation.
        if (BeginReconnect(trv10))
            trv10.SetConnectStatus(VaskClientStatus::ReqConnect);
        break;
    default: break;
    }
}

// The TCP connect has been started: once it is through the connect request
// goes out.
void CVaskProjectionServerTRV10::StepConnectRequested(CVaskProjectionClientTRV10& trv10)
{
    const int connect = trv10.ChkConnectTCP();
    // 0 means the TCP connect is through. A positive result leaves ReqConnect2 for the next pass,
    // and a negative one retries only when the client may reconnect.
    if (connect == 0) {
        if (trv10.SendVaskConnect() != 0 && trv10.IsEnableToReconnect())
            RetryAfterInterval(trv10);
    } else if (connect < 0 && trv10.IsEnableToReconnect()) {
        RetryAfterInterval(trv10);
    }
}

// The connect request is out: the random update the projector asked for
// goes out, and a client that may not reconnect times out without a reply.
void CVaskProjectionServerTRV10::StepConnectRunning(CVaskProjectionClientTRV10& trv10)
{
    if (trv10.IsReqSendUpdateServerRandom()) {
        // The value sent is the XOR of the client's RS and TK values.
        if (trv10.SendUpdateServerRandomCommand(trv10.GetRS() ^ trv10.GetTK()) != 0 && trv10.IsEnableToReconnect())
            RetryAfterInterval(trv10);
    }
    // A client able to reconnect never times out here; one that has just been sent to retry is
    // skipped for that reason.
    if (!trv10.IsEnableToReconnect() && trv10.IsConnectReplyOverdue(ReplyTimeoutMs())) {
        ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kRunName));
        trv10.SetConnectTimeOut();
    }
}

bool CVaskProjectionServerTRV10::RunManagerCommands(int status)
{
    // A failed user-list command while reconnecting stops the pass with false.
    if (status == TRV10STATUS_RECONNECTING_GETUSER && m_pManager->GetUserListCmd() < 0)
        return false;
    if (status != TRV10STATUS_SESSION)
        return true;
    // The three session commands run in this order, and the first negative result skips the rest;
    // the reconnect command's result does not affect the return.
    if (m_pManager->NextMalutiLayoutCmd() < 0 || m_pManager->NextModerationCmd() < 0 ||
        m_pManager->SendWebRTCCmd() < 0)
        return false;
    m_pManager->NextReconnectCmd();
    return true;
}

void CVaskProjectionServerTRV10::BeginRun()
{
    // A fresh facade each run; the session socket below is created on it, so the facade must
    // outlive m_socket.
    m_socketFacade = std::make_unique<CWQSSocketWrapping>();
    m_socket = CreateSessionSocket(*m_socketFacade, WQS_PROTOCOL_VASK);
}

void CVaskProjectionServerTRV10::Select(int highest, fd_set* readable)
{
    server_select::PacedSelect(m_socket, highest, readable, kSelectMs);
}

void CVaskProjectionServerTRV10::AfterRunEnded()
{
    if (m_pManager)
        m_pManager->CallbackMessage(e_DisconnectEnd, nullptr, 0);
    // The socket pointer is cleared before its facade is freed, so it never points into a freed
    // facade.
    m_socket = nullptr;
    m_socketFacade.reset();
}

// A client waiting for the master is not read; one whose disconnect command
// went unanswered too long is dropped.
CVaskProjectionServer::Turn CVaskProjectionServerTRV10::ScreenForReceive(CVaskProjectionClientNetwork& client,
                                                                         int& fd)
{
    const VaskClientStatus clientStatus = client.GetConnectStatus();
    if (clientStatus == VaskClientStatus::WaitMaster)
        return Turn::Keep;
    fd = client.GetVaskSocket();
    if (fd == -1) {
        const int now = m_pManager->GetTRV10ConnectStatus();
        // Both the beginning of a reconnect and reconnecting count as reconnecting.
        const bool reconnecting = now == TRV10STATUS_RECONNECT_BEGIN || now == TRV10STATUS_RECONNECTING;
        return SocketlessTurn(client, clientStatus, reconnecting);
    }
    auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(&client);
    // The disconnect time-out is checked only for a client with a socket; a socketless client is
    // left to SocketlessTurn.
    if (trv10 && trv10->CheckDisconnectTimeout()) {
        trv10->CloseVaskSocket();
        return Turn::Remove;
    }
    return Turn::Receive;
}

// ---------------------------------------------------------------- client operations of this server

void CVaskProjectionClientTRV10::SetError(int errorCode)
{
    ControllerLog(L"%ls. %ld projectorID=%d code=%d", LOG_AT(L"CVaskProjectionClientTRV10::SetError()"),
        GetProjectorID(), errorCode);
    // The socket is closed and the status set to Error before the callback, and that happens even
    // when the client has no projector.
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Error);
    if (!GetProjector())
        return;
    // A client flagged for retrying reports a lost connection of the session category; any other
    // client reports the given error code with zero category and cause.
    CONNECT_RETINFO info = GetRetryConnectingFlg()
                               ? MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), kRetCodeConnectionLost,
                                                    kRetCategorySession, kRetCauseReceiveFailed)
                               : MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), errorCode, 0, 0);
    CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
}

/*
 * Runs the older generation's connect sequence: it joins the wireless network, opens a listening
 * socket on the local interface address, steps each client through its connect statuses and hands
 * every accepted connection to the client whose projector address matches the peer. JoinNetwork
 * joins first and opens the listening socket only when m_waitingSocket is -1. The listening socket
 * then sets ReadyToServe, and Select, AcceptConnections and ScreenForReceive serve it on each
 * pass. Opening and closing the socket raise and lower the manager's receive-wait count by one
 * each, so the two stay paired. Failures go through ErrorProcess, whose zero result ends the run.
 */
#include "Engine/common/CVaskProjectionServerTRV.h"
#include "Engine/common/LogSite.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>

#include "Engine/Mac/CommonMac/CWQSSocketMac.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CVaskProjectionClientStatusRule.h"
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/INetworkManager.h"
#include "Engine/common/ServerSelect.h"

namespace {

// Gives the error to a client only when it is of this generation; any other client is left alone.
void SetClientError(CVaskProjectionClient* client, int errorCode)
{
    if (auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client))
        trv->SetError(errorCode);
}

// The client steps receive only clients OwnClient gave: this generation's.
CVaskProjectionClientTRV& AsOlderClient(CVaskProjectionClientNetwork& client)
{
    // The unchecked cast holds only because OwnClient has already filtered the client through
    // dynamic_cast.
    return static_cast<CVaskProjectionClientTRV&>(client);
}

} // namespace

CVaskProjectionServerTRV::~CVaskProjectionServerTRV()
{
    // EndServer runs before the members go, so the server thread no longer touches m_socket or
    // m_waitingSocket once they are destroyed.
    EndServer();
}

IProjectionServerManager* CVaskProjectionServerTRV::GetProjectorManagerTRV10()
{
    // Null both when no manager is set and when the manager is of the other generation.
    return (m_pManager && m_pManager->IsTRVManager()) ? m_pManager : nullptr;
}

int CVaskProjectionServerTRV::ErrorProcess(bool reconnecting, int errorCode)
{
    // SetClientError is the per-client action the common error handling applies to each client.
    return ErrorProcessCommon(reconnecting, errorCode, &SetClientError);
}

CVaskProjectionClientNetwork* CVaskProjectionServerTRV::OwnClient(CVaskProjectionClient* client) const
{
    // Null for a client of the other generation, which leaves it out of this server's steps.
    return dynamic_cast<CVaskProjectionClientTRV*>(client);
}

// Every live status but the reconnect's beginning is remembered here (the
// start wait remembers that one), so each reconnect that follows another
// status starts its own start wait before it joins.
void CVaskProjectionServerTRV::BeginPass(int status, int& previousStatus)
{
    if (status != TRV10STATUS_RECONNECT_BEGIN)
        previousStatus = status;
}

// Does nothing when no socket is open, so a repeated close never lowers the receive-wait count
// twice.
void CVaskProjectionServerTRV::CloseListeningSocket()
{
    if (m_waitingSocket == -1)
        return;
    m_socket.closesocket(m_waitingSocket);
    m_waitingSocket = -1;
    ControllerLog(L"%ls. %ld SetServerRecvWaitOKCount(-1)", LOG_AT(kRunName));
    // Undoes the +1 that OpenListeningSocket gave the manager.
    m_pManager->SetServerRecvWaitOKCount(-1);
}

void CVaskProjectionServerTRV::ReleaseRunResources()
{
    // The manager's count can only be lowered with a manager present; without one the socket is
    // closed directly.
    if (m_pManager) {
        CloseListeningSocket();
    } else if (m_waitingSocket != -1) {
        m_socket.closesocket(m_waitingSocket);
        m_waitingSocket = -1;
    }
}

CVaskProjectionServer::Step CVaskProjectionServerTRV::JoinNetwork(bool reconnecting)
{
    Step step = JoinWirelessNetwork(reconnecting);
    // The listening socket is opened only when the join says Go and none is open yet, so a socket
    // kept from an earlier pass is reused.
    if (step == Step::Go && m_waitingSocket == -1)
        step = OpenListeningSocket(reconnecting);
    return step;
}

CVaskProjectionServer::Step CVaskProjectionServerTRV::JoinWirelessNetwork(bool reconnecting)
{
    // Shared by every join failure: a zero from ErrorProcess ends the run; otherwise it waits one
    // poll interval and tries again on the next pass.
    auto failed = [&](int code) {
        if (ErrorProcess(reconnecting, code) == 0)
            return Step::End;
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    };
    INetworkManager* network = m_pManager->GetNetworkManager();
    if (!network) {
        ControllerLog(L"%ls. %ld NULL == piNetworkManager", LOG_AT(kRunName));
        return failed(kJoinFailed);
    }
    // Connect mode 0 skips the SSID check and join entirely.
    if (m_pManager->GetConncectMode() == 0)
        return Step::Go;
    // The flag stays false until the SSID is found connected or joined, so a failed check or join
    // leaves it false.
    m_pManager->SetCheckConnectSSIDFlg(false);
    bool connected = false;
    const int checked = network->CheckConnectSSID(&connected, true);
    if (checked != 0) {
        ControllerLog(L"%ls. %ld CheckConnectSSID Error!!(%d)", LOG_AT(kRunName), checked);
        return failed(kJoinFailed);
    }
    if (connected) {
        m_pManager->SetCheckConnectSSIDFlg(true);
        return Step::Go;
    }
    // The listening socket is bound to the interface address; closing it before the join makes
    // JoinNetwork bind a fresh one afterwards, because it opens one only when m_waitingSocket is
    // -1.
    CloseListeningSocket();
    wchar_t passPhrase[kPassPhraseLength];
    GetPassPhrase(passPhrase);
    const int joined = network->SetConnectSSID(reconnecting, passPhrase, IsUsePassPhrase());
    if (joined != 0) {
        ControllerLog(L"%ls. %ld SetConnectSSID Error!!(%d)", LOG_AT(kRunName), joined);
        return failed(kJoinFailed);
    }
    m_pManager->SetCheckConnectSSIDFlg(true);
    return Step::Go;
}

CVaskProjectionServer::Step CVaskProjectionServerTRV::OpenListeningSocket(bool reconnecting)
{
    // Closes the half-built socket and resets it to -1 before reporting kListenFailed, so no
    // failure path leaks the descriptor.
    auto failed = [&](int& fd) {
        if (fd != -1) {
            m_socket.closesocket(fd);
            fd = -1;
        }
        if (ErrorProcess(reconnecting, kListenFailed) == 0)
            return Step::End;
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    };
    int fd = m_socket.socket(AF_INET, SOCK_STREAM, 0);
    ControllerLog(L"%ls. %ld waitingSocket=%d", LOG_AT(kRunName), fd);
    if (fd == -1)
        return failed(fd);
    if (SetWQSServerSockOptions(fd, static_cast<int>(kSelectMs)) != 0)
        return failed(fd);

    CIPAddress local(m_cLocalAddress);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_nPort));
    // The interface address comes from m_cLocalAddress, so the socket can be opened only once that
    // address is known.
    address.sin_addr.s_addr = local.GetAddrN32();
    // Never the wildcard: the socket listens on this interface only.
    if (address.sin_addr.s_addr == htonl(INADDR_ANY)) {
        ControllerLog(L"%ls. %ld no interface address to listen on", LOG_AT(kRunName));
        return failed(fd);
    }
    // Bind is tried once, then retried after each of up to kBindWaits poll sleeps: 301 sleeps and
    // 302 tries before the first kListenFailed. From then on waits stays at 301, so each further
    // failed bind goes straight to ErrorProcess and sleeps once before the next try.
    int waits = 0;
    for (;;) {
        // The kill flag ends the bind: EndServer waits for this thread.
        if (GetKillFlg()) {
            m_socket.closesocket(fd);
            return Step::End;
        }
        SearchThreadLog(L"%ls call bind()", kRunName);
        if (m_socket.bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            SearchThreadLog(L"%ls bind Success!!", kRunName);
            break;
        }
        if (waits < kBindWaits) {
            SearchThreadLog(L"%ls bind Waiting...", kRunName);
            CToolMac::Sleep(kPollMs);
            ++waits;
            continue;
        }
        SearchThreadLog(L"%ls bind Error!!", kRunName);
        if (GetKillFlg()) {
            m_socket.closesocket(fd);
            return Step::End;
        }
        // A zero result means no client may reconnect, so the socket is closed and the run ends
        // instead of binding again.
        if (ErrorProcess(reconnecting, kListenFailed) == 0) {
            m_socket.closesocket(fd);
            return Step::End;
        }
        CToolMac::Sleep(kPollMs);
    }
    // A failed listen goes through the same cleanup as the earlier failures, and m_waitingSocket
    // stays -1.
    if (m_socket.listen(fd, kBacklog) != 0)
        return failed(fd);
    // The descriptor is stored only after bind and listen both succeed, so ReadyToServe never sees
    // a socket that is not yet listening.
    m_waitingSocket = fd;
    ControllerLog(L"%ls. %ld SetServerRecvWaitOKCount(+1)", LOG_AT(kRunName));
    m_pManager->SetServerRecvWaitOKCount(1);
    return Step::Go;
}

bool CVaskProjectionServerTRV::StepsClientsIn(int status) const
{
    // Clients are stepped only in these two statuses; this generation has no later connecting
    // phase.
    return status == TRV10STATUS_CONNECTING || status == TRV10STATUS_RECONNECTING;
}

bool CVaskProjectionServerTRV::WaitsForClient(VaskClientStatus clientStatus)
{
    // Only status Init holds the group back, and each such check sleeps one poll interval before
    // reporting the wait.
    if (clientStatus != VaskClientStatus::Init)
        return false;
    ControllerLog(L"%ls. %ld Prj Status STATUS_VASK_REQ_CONNECT Wait.", LOG_AT(kRunName));
    CToolMac::Sleep(kPollMs);
    return true;
}

void CVaskProjectionServerTRV::StepClient(CVaskProjectionClientNetwork& client, int)
{
    CVaskProjectionClientTRV& trv = AsOlderClient(client);
    switch (trv.GetConnectStatus()) {
    case VaskClientStatus::ReqConnect: RequestConnect(trv); break;
    case VaskClientStatus::ReqConnect2: StepConnectRequested(trv); break;
    case VaskClientStatus::Connecting: StepConnectRunning(trv); break;
    case VaskClientStatus::ReqReconnect:
        if (BeginReconnect(trv)) {
            // The try count is reset so a reconnect starts with a full set of UDP connect tries
            // before IsConnectTryCountOver is reached.
            trv.ResetConnectTryCount();
            trv.SetConnectStatus(VaskClientStatus::ReqConnect);
        }
        break;
    default: break;
    }
}

// The TCP connect has been started: once it is through the connect request
// goes out; a failure is retried after the reconnect interval.
void CVaskProjectionServerTRV::StepConnectRequested(CVaskProjectionClientTRV& trv)
{
    const int connect = trv.ChkConnectTCP();
    bool retry = false;
    // A negative result is a failed connect. 1 leaves the status as ReqConnect2 so the check
    // repeats on the next pass. Any other result sends the connect request.
    if (connect < 0) {
        ControllerLog(L"%ls. %ld ChkConnectTCP.(<0)", LOG_AT(kRunName));
        retry = trv.IsEnableToReconnect();
    } else if (connect == 1) {
        ControllerLog(L"%ls. %ld ChkConnectTCP.(==1)", LOG_AT(kRunName));
    } else {
        ControllerLog(L"%ls. %ld ChkConnectTCP.(else)", LOG_AT(kRunName));
        // A failed send is retried only when the client may reconnect; otherwise the status is
        // left as it is.
        retry = trv.SendVaskConnect() != 0 && trv.IsEnableToReconnect();
    }
    if (retry) {
        trv.SetConnectStatus(VaskClientStatus::ReqReconnect);
        ControllerLog(L"%ls. %ld Retry Reconnecting - STATUS_VASK_REQ_CONNECT2", LOG_AT(kRunName));
        trv.SetReconnectStopWatch();
    }
}

// The connect request is out: a TCP projector that may not reconnect times
// out; a UDP request is repeated until its tries are used up.
void CVaskProjectionServerTRV::StepConnectRunning(CVaskProjectionClientTRV& trv)
{
    if (trv.IsTCPConnectProjector()) {
        // A TCP projector that may reconnect never times out here; without that it times out after
        // 10000 ms with no reply.
        if (!trv.IsEnableToReconnect() && trv.IsConnectReplyOverdue(kTcpReplyTimeoutMs)) {
            ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kRunName));
            trv.SetConnectTimeOut();
        }
    } else if (trv.IsConnectReplyOverdue(kUdpReplyTimeoutMs)) {
        ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kRunName));
        // After 5000 ms without a reply a UDP request goes back to ReqConnect to be sent again,
        // until the try count is over; then the flag is set and the client times out.
        if (trv.IsConnectTryCountOver()) {
            trv.SetUDPConnectTryCountOverFlg(true);
            trv.SetConnectTimeOut();
        } else {
            trv.SetConnectStatus(VaskClientStatus::ReqConnect);
        }
    }
}

void CVaskProjectionServerTRV::Select(int highest, fd_set* readable)
{
    server_select::PacedSelect(&m_socket, highest, readable, kSelectMs);
}

bool CVaskProjectionServerTRV::AcceptConnections(const fd_set& readable)
{
    // Nothing to accept on this pass counts as success.
    if (!FD_ISSET(m_waitingSocket, &readable))
        return true;
    sockaddr_storage store{};
    int length = sizeof store;
    const int accepted = m_socket.accept(m_waitingSocket, reinterpret_cast<sockaddr*>(&store), &length);
    if (accepted != -1) {
        CIPAddress peer;
        peer.SetAddr(reinterpret_cast<sockaddr*>(&store), static_cast<unsigned int>(length));
        HandOver(accepted, peer);
        return true;
    }
    const int error = m_socket.GetLastError();
    // Out of descriptors leaves the pending connection queued, and the sleep keeps the loop from
    // spinning. Interrupted, would-block and aborted accepts are also passed over with true; any
    // other error returns false.
    if (error == EMFILE || error == ENFILE) {
        // The connection stays queued: wait before the next pass.
        CToolMac::Sleep(kPollMs);
    } else if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK && error != ECONNABORTED) {
        ControllerLog(L"%ls. %ld accept failed (%d)", LOG_AT(kRunName), error);
        return false;
    }
    return true;
}

void CVaskProjectionServerTRV::HandOver(int descriptor, CIPAddress& peer)
{
    // One owner per connection: the first client of the address without a
    // control socket, else the first client of the address, whose earlier
    // connection is closed (the newest connection wins).
    CVaskProjectionClientTRV* taker = nullptr;
    CVaskProjectionClientTRV* firstMatch = nullptr;
    // Example: clients A and B share the peer address. If A holds a control socket and B has none,
    // B takes the connection. If both hold one, A is the first match, its old socket is closed and
    // A takes the new one.
    for (CVaskProjectionClient* client : Clients()) {
        auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client);
        if (!trv || !trv->GetProjectorIPAddress().Equals(peer, false))
            continue;
        if (!firstMatch)
            firstMatch = trv;
        if (trv->GetVaskSocket() == -1) {
            taker = trv;
            break;
        }
    }
    if (!taker && firstMatch) {
        taker = firstMatch;
        taker->CloseVaskSocket();
    }
    // With no client at the peer's address nothing would own the descriptor, so it is closed here.
    if (!taker) {
        ControllerLog(L"%ls. %ld connection from no client's address closed (%d)", LOG_AT(kRunName),
            descriptor);
        m_socket.closesocket(descriptor);
        return;
    }
    ControllerLog(L"%ls. %ld pClient(%p)->AssignVaskSocket(%d)", LOG_AT(kRunName), static_cast<void*>(taker),
        descriptor);
    taker->AssignVaskSocket(descriptor);
}

// Not read: a client past its disconnect time-out (dropped), one waiting for
// the master, and one whose connect still runs (a UDP projector's connection
// is still to come while its request is out).
CVaskProjectionServer::Turn CVaskProjectionServerTRV::ScreenForReceive(CVaskProjectionClientNetwork& client, int& fd)
{
    auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(&client);
    // The disconnect time-out is checked before any status, so even a client that is not read can
    // be dropped; its socket, if any, is closed first.
    if (trv && trv->CheckDisconnectTimeout()) {
        if (trv->GetVaskSocket() != -1)
            trv->CloseVaskSocket();
        return Turn::Remove;
    }
    const VaskClientStatus clientStatus = client.GetConnectStatus();
    const bool tcp = client.IsTCPConnectProjector();
    // A TCP client before its connect and a UDP client whose request is still pending have no
    // connection to read yet.
    if (clientStatus == VaskClientStatus::WaitMaster ||
        (tcp && (clientStatus == VaskClientStatus::Init || clientStatus == VaskClientStatus::ReqConnect)) ||
        (!tcp && (clientStatus == VaskClientStatus::ReqConnect || clientStatus == VaskClientStatus::ReqConnect2)))
        return Turn::Keep;
    fd = client.GetVaskSocket();
    if (fd != -1)
        return Turn::Receive;
    if (!tcp && clientStatus == VaskClientStatus::Connecting)
        return Turn::Keep; // waits for the projector's connection
    // Only TRV10STATUS_RECONNECTING counts as reconnecting here; the beginning of a reconnect does
    // not.
    const bool reconnecting = m_pManager->GetTRV10ConnectStatus() == TRV10STATUS_RECONNECTING;
    return SocketlessTurn(client, clientStatus, reconnecting);
}

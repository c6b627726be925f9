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

constexpr wchar_t kServerTRVRun[] = L"CVaskProjectionServerTRV::Run()";

void SetClientError(CVaskProjectionClient* client, int errorCode)
{
    if (auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client))
        trv->SetError(errorCode);
}

} // namespace

CVaskProjectionServerTRV::~CVaskProjectionServerTRV()
{
    EndServer();
}

IProjectionServerManager* CVaskProjectionServerTRV::GetProjectorManagerTRV10()
{
    return (m_pManager && m_pManager->IsTRVManager()) ? m_pManager : nullptr;
}

int CVaskProjectionServerTRV::ErrorProcess(bool reconnecting, int errorCode)
{
    return ErrorProcessCommon(reconnecting, errorCode, &SetClientError);
}

void CVaskProjectionServerTRV::CloseListeningSocket(CWQSSocketMac& socket, int& waitingSocket)
{
    if (waitingSocket == -1)
        return;
    socket.closesocket(waitingSocket);
    waitingSocket = -1;
    ControllerLog(L"%ls. %ld SetServerRecvWaitOKCount(-1)", LOG_AT(kServerTRVRun));
    m_pManager->SetServerRecvWaitOKCount(-1);
}

CVaskProjectionServerTRV::Step CVaskProjectionServerTRV::JoinNetwork(CWQSSocketMac& socket, bool reconnecting,
                                                                     int& waitingSocket)
{
    auto failed = [&](int code) {
        if (ErrorProcess(reconnecting, code) == 0)
            return Step::End;
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    };
    INetworkManager* network = m_pManager->GetNetworkManager();
    if (!network) {
        ControllerLog(L"%ls. %ld NULL == piNetworkManager", LOG_AT(kServerTRVRun));
        return failed(kJoinFailed);
    }
    if (m_pManager->GetConncectMode() == 0)
        return Step::Go;
    m_pManager->SetCheckConnectSSIDFlg(false);
    bool connected = false;
    const int checked = network->CheckConnectSSID(&connected, true);
    if (checked != 0) {
        ControllerLog(L"%ls. %ld CheckConnectSSID Error!!(%d)", LOG_AT(kServerTRVRun), checked);
        return failed(kJoinFailed);
    }
    if (connected) {
        m_pManager->SetCheckConnectSSIDFlg(true);
        return Step::Go;
    }
    CloseListeningSocket(socket, waitingSocket);
    wchar_t passPhrase[kPassPhraseLength];
    GetPassPhrase(passPhrase);
    const int joined = network->SetConnectSSID(reconnecting, passPhrase, IsUsePassPhrase());
    if (joined != 0) {
        ControllerLog(L"%ls. %ld SetConnectSSID Error!!(%d)", LOG_AT(kServerTRVRun), joined);
        return failed(kJoinFailed);
    }
    m_pManager->SetCheckConnectSSIDFlg(true);
    return Step::Go;
}

CVaskProjectionServerTRV::Step CVaskProjectionServerTRV::OpenListeningSocket(CWQSSocketMac& socket, bool reconnecting,
                                                                             int& waitingSocket)
{
    auto failed = [&](int& fd) {
        if (fd != -1) {
            socket.closesocket(fd);
            fd = -1;
        }
        if (ErrorProcess(reconnecting, kListenFailed) == 0)
            return Step::End;
        CToolMac::Sleep(kPollMs);
        return Step::NextPass;
    };
    int fd = socket.socket(AF_INET, SOCK_STREAM, 0);
    ControllerLog(L"%ls. %ld waitingSocket=%d", LOG_AT(kServerTRVRun), fd);
    if (fd == -1)
        return failed(fd);
    if (SetWQSServerSockOptions(fd, static_cast<int>(kSelectMs)) != 0)
        return failed(fd);

    CIPAddress local(m_cLocalAddress);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_nPort));
    address.sin_addr.s_addr = local.GetAddrN32();
    // Never the wildcard: the socket listens on this interface only.
    if (address.sin_addr.s_addr == htonl(INADDR_ANY)) {
        ControllerLog(L"%ls. %ld no interface address to listen on", LOG_AT(kServerTRVRun));
        return failed(fd);
    }
    int waits = 0;
    for (;;) {
        // The kill flag ends the bind: EndServer waits for this thread.
        if (GetKillFlg()) {
            socket.closesocket(fd);
            return Step::End;
        }
        SearchThreadLog(L"%ls call bind()", kServerTRVRun);
        if (socket.bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            SearchThreadLog(L"%ls bind Success!!", kServerTRVRun);
            break;
        }
        if (waits < kBindWaits) {
            SearchThreadLog(L"%ls bind Waiting...", kServerTRVRun);
            CToolMac::Sleep(kPollMs);
            ++waits;
            continue;
        }
        SearchThreadLog(L"%ls bind Error!!", kServerTRVRun);
        if (GetKillFlg()) {
            socket.closesocket(fd);
            return Step::End;
        }
        if (ErrorProcess(reconnecting, kListenFailed) == 0) {
            socket.closesocket(fd);
            return Step::End;
        }
        CToolMac::Sleep(kPollMs);
    }
    if (socket.listen(fd, kBacklog) != 0)
        return failed(fd);
    waitingSocket = fd;
    ControllerLog(L"%ls. %ld SetServerRecvWaitOKCount(+1)", LOG_AT(kServerTRVRun));
    m_pManager->SetServerRecvWaitOKCount(1);
    return Step::Go;
}

CVaskProjectionServerTRV::Step CVaskProjectionServerTRV::StepClients(int status)
{
    for (CVaskProjectionClient* client : Clients()) {
        auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client);
        if (!trv)
            continue;
        const VaskClientStatus clientStatus = trv->GetConnectStatus();
        if (clientStatus == VaskClientStatus::Init) {
            ControllerLog(L"%ls. %ld Prj Status STATUS_VASK_REQ_CONNECT Wait.", LOG_AT(kServerTRVRun));
            CToolMac::Sleep(kPollMs);
            return Step::NextPass;
        }
        const bool failed = status == TRV10STATUS_RECONNECTING
                                ? (trv->GetRetryConnectingFlg() && !trv->IsEnableToReconnect() &&
                                   clientStatus == VaskClientStatus::Error)
                                : clientStatus == VaskClientStatus::Error;
        if (failed)
            return Step::Go;
    }
    for (CVaskProjectionClient* client : Clients()) {
        auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client);
        if (!trv)
            continue;
        if (status == TRV10STATUS_RECONNECTING && trv->GetRetryConnectingFlg()) {
            if (!trv->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Reconnecting timeout.", LOG_AT(kServerTRVRun));
                trv->SetConnectTimeOut();
                continue;
            }
            if (!trv->IsOKReconnectInterval())
                continue;
        }
        switch (trv->GetConnectStatus()) {
        case VaskClientStatus::ReqConnect:
            if (trv->ConnectProjectorTRV10() != 0 && trv->IsEnableToReconnect()) {
                trv->CloseVaskSocket();
                trv->SetConnectStatus(VaskClientStatus::ReqConnect);
                ControllerLog(L"%ls. %ld Retry Reconnecting - STATUS_VASK_REQ_CONNECT", LOG_AT(kServerTRVRun));
                trv->SetReconnectStopWatch();
            }
            break;
        case VaskClientStatus::ReqConnect2: {
            const int connect = trv->ChkConnectTCP();
            bool retry = false;
            if (connect < 0) {
                ControllerLog(L"%ls. %ld ChkConnectTCP.(<0)", LOG_AT(kServerTRVRun));
                retry = trv->IsEnableToReconnect();
            } else if (connect == 1) {
                ControllerLog(L"%ls. %ld ChkConnectTCP.(==1)", LOG_AT(kServerTRVRun));
            } else {
                ControllerLog(L"%ls. %ld ChkConnectTCP.(else)", LOG_AT(kServerTRVRun));
                retry = trv->SendVaskConnect() != 0 && trv->IsEnableToReconnect();
            }
            if (retry) {
                trv->SetConnectStatus(VaskClientStatus::ReqReconnect);
                ControllerLog(L"%ls. %ld Retry Reconnecting - STATUS_VASK_REQ_CONNECT2", LOG_AT(kServerTRVRun));
                trv->SetReconnectStopWatch();
            }
            break;
        }
        case VaskClientStatus::Connecting: {
            const uint64_t now = CToolMac::GetTickCount();
            const uint64_t last = trv->GetLastCmdTime();
            const bool tcp = trv->IsTCPConnectProjector();
            if (tcp) {
                if (!trv->IsEnableToReconnect() && now >= last + kTcpReplyTimeoutMs) {
                    ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kServerTRVRun));
                    trv->SetConnectTimeOut();
                }
            } else if (now >= last + kUdpReplyTimeoutMs) {
                ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kServerTRVRun));
                if (trv->IsConnectTryCountOver()) {
                    trv->SetUDPConnectTryCountOverFlg(true);
                    trv->SetConnectTimeOut();
                } else {
                    trv->SetConnectStatus(VaskClientStatus::ReqConnect);
                }
            }
            break;
        }
        case VaskClientStatus::ReqReconnect:
            if (trv->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Start Reconnecting.", LOG_AT(kServerTRVRun));
                trv->ClearReconnectStopWatch();
                trv->CloseVaskSocket();
                trv->ResetConnectTryCount();
                trv->SetConnectStatus(VaskClientStatus::ReqConnect);
            } else {
                trv->SetConnectTimeOut();
            }
            break;
        default: break;
        }
    }
    return Step::Go;
}

void CVaskProjectionServerTRV::HandOver(CWQSSocketMac& socket, int descriptor, CIPAddress& peer)
{
    // One owner per connection: the first client of the address without a
    // control socket, else the first client of the address, whose earlier
    // connection is closed (the newest connection wins).
    CVaskProjectionClientTRV* taker = nullptr;
    CVaskProjectionClientTRV* firstMatch = nullptr;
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
    if (!taker) {
        ControllerLog(L"%ls. %ld connection from no client's address closed (%d)", LOG_AT(kServerTRVRun),
            descriptor);
        socket.closesocket(descriptor);
        return;
    }
    ControllerLog(L"%ls. %ld pClient(%p)->AssignVaskSocket(%d)", LOG_AT(kServerTRVRun), static_cast<void*>(taker),
        descriptor);
    taker->AssignVaskSocket(descriptor);
}

int CVaskProjectionServerTRV::Run(void*)
{
    CWQSSocketMac socket;
    int result = 0;
    int errorCategory = 0;
    int errorCause = 0;
    int waitingSocket = -1;
    int previousStatus = TRV10STATUS_NOT_CONNECT;
    uint64_t reconnectStart = 0;

    for (CVaskProjectionClient* client : Clients()) {
        auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client);
        if (network)
            ControllerLog(L"%ls. %ld client projectorID=%d address=%s", LOG_AT(kServerTRVRun),
                network->GetProjectorID(), network->GetProjectorIPAddress().GetString());
    }
    SetRunThread(true);

    for (;;) {
        if (GetKillFlg()) {
            result = 0;
            break;
        }
        if (!m_pManager) {
            CToolMac::Sleep(kPollMs);
            continue;
        }
        int status = m_pManager->GetTRV10ConnectStatus();
        if (status == TRV10STATUS_NOT_CONNECT) {
            ControllerLog(L"%ls. %ld TRV10STATUS_NOT_CONNECT Sleep.", LOG_AT(kServerTRVRun));
            CToolMac::Sleep(kPollMs);
            continue;
        }
        if (status == TRV10STATUS_STOP) {
            ControllerLog(L"%ls. %ld Stop VaskServer.(Reject Master Session)", LOG_AT(kServerTRVRun));
            break;
        }

        if (status == TRV10STATUS_JOIN_NETWORK || status == TRV10STATUS_RECONNECT_BEGIN) {
            bool join = true;
            if (status == TRV10STATUS_RECONNECT_BEGIN) {
                const uint64_t now = CToolMac::GetTickCount();
                if (previousStatus != TRV10STATUS_RECONNECT_BEGIN) {
                    reconnectStart = now;
                    join = false;
                } else if (now < reconnectStart + kReconnectStartWaitMs) {
                    ControllerLog(L"%ls. %ld Reconnect Start Wait.", LOG_AT(kServerTRVRun));
                    join = false;
                }
            }
            previousStatus = status;
            if (join) {
                const bool reconnecting = status == TRV10STATUS_RECONNECT_BEGIN;
                Step step = JoinNetwork(socket, reconnecting, waitingSocket);
                if (step == Step::Go && waitingSocket == -1)
                    step = OpenListeningSocket(socket, reconnecting, waitingSocket);
                if (step == Step::End)
                    break;
                if (step == Step::NextPass)
                    continue;
                m_pManager->SetTRV10ConnectStatus(status == TRV10STATUS_JOIN_NETWORK ? TRV10STATUS_CONNECTING
                                                                                     : TRV10STATUS_RECONNECTING);
                status = m_pManager->GetTRV10ConnectStatus();
            }
        }
        if ((status == TRV10STATUS_CONNECTING || status == TRV10STATUS_RECONNECTING) &&
            StepClients(status) == Step::NextPass)
            continue;
        if (waitingSocket == -1)
            continue;
        if (status == TRV10STATUS_SESSION && m_pManager->ConfirmClientResolutions() != 0) {
            result = -3;
            break;
        }
        for (CVaskProjectionClient* client : Clients()) {
            auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client);
            if (trv && trv->GetVaskSocket() != -1)
                trv->CheckVASKStatus();
        }

        // Wait for data; a socket the projector already ended stays out.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(waitingSocket, &readable);
        int highest = waitingSocket;
        for (CVaskProjectionClient* client : Clients()) {
            auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(client);
            const int fd = trv ? trv->GetVaskSocket() : -1;
            if (fd == -1 || trv->IsVaskSocketEndedByPeer() ||
                CVaskProjectionClientStatusRule::IsConnectInProgress(trv->GetConnectStatus()))
                continue;
            FD_SET(fd, &readable);
            highest = std::max(highest, fd);
        }
        server_select::PacedSelect(&socket, highest, &readable, kSelectMs);

        bool endLoop = false;
        if (FD_ISSET(waitingSocket, &readable)) {
            sockaddr_storage store{};
            int length = sizeof store;
            const int accepted = socket.accept(waitingSocket, reinterpret_cast<sockaddr*>(&store), &length);
            if (accepted == -1) {
                const int error = socket.GetLastError();
                if (error == EMFILE || error == ENFILE) {
                    // The connection stays queued: wait before the next pass.
                    CToolMac::Sleep(kPollMs);
                } else if (error != EINTR && error != EAGAIN && error != EWOULDBLOCK && error != ECONNABORTED) {
                    ControllerLog(L"%ls. %ld accept failed (%d)", LOG_AT(kServerTRVRun), error);
                    endLoop = true;
                }
            } else {
                CIPAddress peer;
                peer.SetAddr(reinterpret_cast<sockaddr*>(&store), static_cast<unsigned int>(length));
                HandOver(socket, accepted, peer);
            }
        }
        if (endLoop)
            break;

        // Dispatch.
        for (auto it = Clients().begin(); it != Clients().end() && !endLoop;) {
            auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(*it);
            if (!network) {
                ++it;
                continue;
            }
            auto* trv = dynamic_cast<CVaskProjectionClientTRV*>(network);
            if (trv && trv->CheckDisconnectTimeout()) {
                if (trv->GetVaskSocket() != -1)
                    trv->CloseVaskSocket();
                it = RemoveClient(it);
                continue;
            }
            const VaskClientStatus clientStatus = network->GetConnectStatus();
            const bool tcp = network->IsTCPConnectProjector();
            if (clientStatus == VaskClientStatus::WaitMaster ||
                (tcp && (clientStatus == VaskClientStatus::Init || clientStatus == VaskClientStatus::ReqConnect)) ||
                (!tcp &&
                 (clientStatus == VaskClientStatus::ReqConnect || clientStatus == VaskClientStatus::ReqConnect2))) {
                ++it;
                continue;
            }
            const int fd = network->GetVaskSocket();
            if (fd == -1) {
                if (!tcp && clientStatus == VaskClientStatus::Connecting) {
                    ++it; // waits for the projector's connection
                    continue;
                }
                const int now = m_pManager->GetTRV10ConnectStatus();
                if (now != TRV10STATUS_RECONNECTING) {
                    ControllerLog(L"%ls. %ld clientVaskSocket = INVALID_SOCKET.", LOG_AT(kServerTRVRun));
                    it = RemoveClient(it);
                } else if (network->IsEnableToReconnect() ||
                           (!network->IsNowDisconnecting() && clientStatus != VaskClientStatus::Error)) {
                    ++it;
                } else {
                    ControllerLog(L"%ls. %ld (Reconnecting is failed.)", LOG_AT(kServerTRVRun));
                    it = RemoveClient(it);
                }
                continue;
            }
            if (!FD_ISSET(fd, &readable)) {
                ++it;
                continue;
            }
            const int received = network->ReceiveVaskData();
            if (received == -14) {
                network->CloseVaskSocket();
                it = RemoveClient(it);
                continue;
            }
            if (received < 0) {
                errorCategory = network->GetVaskDataErrorCategory();
                errorCause = network->GetVaskDataErrorCause();
                const int now = m_pManager->GetTRV10ConnectStatus();
                ControllerLog(L"%ls. %ld pClient->ReceiveVaskData()nTRV10ConnectStatus = %d", LOG_AT(kServerTRVRun),
                    now);
                if (now != TRV10STATUS_RECONNECT_BEGIN && now != TRV10STATUS_RECONNECTING) {
                    result = -2;
                    if (received == -13) {
                        ControllerLog(L"%ls. %ld (Receiving data is failed.)", LOG_AT(kServerTRVRun));
                        network->CloseVaskSocket();
                        it = RemoveClient(it);
                        continue;
                    }
                    endLoop = true;
                    break;
                }
            }
            ++it;
        }
        if (endLoop)
            break;
        if (Clients().empty()) {
            ControllerLog(L"%ls. %ld List Empty.", LOG_AT(kServerTRVRun));
            break;
        }
    }

    if (m_pManager)
        CloseListeningSocket(socket, waitingSocket);
    else if (waitingSocket != -1)
        socket.closesocket(waitingSocket);
    for (CVaskProjectionClient* client : Clients()) {
        if (auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client))
            network->CloseVaskSocket();
    }
    if (m_pManager) {
        if (result != 0)
            result = kRetCodeConnectionLost;
        m_pManager->ConnectEnd(this, result, errorCategory, errorCause);
    }
    SetRunThread(false);
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

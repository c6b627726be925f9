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

constexpr wchar_t kServerTRV10Run[] = L"CVaskProjectionServerTRV10::Run()";

void SetTRV10ClientError(CVaskProjectionClient* client, int errorCode)
{
    if (auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client))
        trv10->SetError(errorCode);
}

// Reached on 32-bit ticks as the client keeps them; the difference is taken
// modulo 2^32, so a wrap of the tick does not end a wait early or late.
bool ReplyOverdue(uint32_t lastCommand, uint64_t now, uint64_t timeout)
{
    return static_cast<uint32_t>(static_cast<uint32_t>(now) - lastCommand) >= timeout;
}

} // namespace

uint64_t CVaskProjectionServerTRV10::ReplyTimeoutMs()
{
    const int setting = CPerformanceInfo::GetReplyTimeout();
    return setting >= 0 ? static_cast<uint64_t>(setting) : kReplyTimeoutMs;
}

CVaskProjectionServerTRV10::~CVaskProjectionServerTRV10()
{
    EndServer();
}

IProjectionServerManager* CVaskProjectionServerTRV10::GetProjectorManagerTRV10()
{
    return (m_pManager && !m_pManager->IsTRVManager()) ? m_pManager : nullptr;
}

int CVaskProjectionServerTRV10::ErrorProcess(bool reconnecting, int errorCode)
{
    return ErrorProcessCommon(reconnecting, errorCode, &SetTRV10ClientError);
}

int CVaskProjectionServerTRV10::JoinNetwork(bool reconnecting)
{
    INetworkManager* network = m_pManager->GetNetworkManager();
    auto failed = [&](const wchar_t* what, int code) {
        ControllerLog(L"%ls. %ld Srv=%p %ls Error!!(%d)", LOG_AT(kServerTRV10Run), static_cast<void*>(this), what,
            code);
        if (ErrorProcess(reconnecting, kJoinFailed) == 0)
            return -1;
        CToolMac::Sleep(kPollMs);
        return 1;
    };
    if (!network)
        return failed(L"NULL == piNetworkManager", -1);
    const int mode = m_pManager->GetConncectMode();
    if (mode == 0)
        return 0;
    m_pManager->SetCheckConnectSSIDFlg(false);
    bool connected = false;
    if (CTool::IsMartenMode(mode)) {
        ControllerLog(L"%ls Skip CheckConnectSSID", kServerTRV10Run);
    } else {
        const int checked = network->CheckConnectSSID(&connected, true);
        if (checked != 0)
            return failed(L"CheckConnectSSID", checked);
    }
    if (connected) {
        m_pManager->SetCheckConnectSSIDFlg(true);
        return 0;
    }
    wchar_t passPhrase[kPassPhraseLength];
    GetPassPhrase(passPhrase);
    const int joined = network->SetConnectSSID(reconnecting, passPhrase, IsUsePassPhrase());
    if (joined != 0)
        return failed(L"SetConnectSSID", joined);
    m_pManager->SetCheckConnectSSIDFlg(true);
    return 0;
}

void CVaskProjectionServerTRV10::StepClients(int status)
{
    // A failed group is not stepped on this pass.
    for (CVaskProjectionClient* client : Clients()) {
        auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client);
        if (!trv10)
            continue;
        const bool failed = status == TRV10STATUS_RECONNECTING
                                ? (trv10->GetRetryConnectingFlg() && !trv10->IsEnableToReconnect() &&
                                   trv10->GetConnectStatus() == VaskClientStatus::Error)
                                : trv10->GetConnectStatus() == VaskClientStatus::Error;
        if (failed)
            return;
    }
    for (CVaskProjectionClient* client : Clients()) {
        auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client);
        if (!trv10)
            continue;
        if (status == TRV10STATUS_RECONNECTING && trv10->GetRetryConnectingFlg()) {
            if (!trv10->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Reconnecting timeout.", LOG_AT(kServerTRV10Run));
                trv10->SetConnectTimeOut();
                continue;
            }
            if (!trv10->IsOKReconnectInterval())
                continue;
        }
        VaskClientStatus clientStatus = trv10->GetConnectStatus();
        if (status == TRV10STATUS_CONNECTING_REST && clientStatus == VaskClientStatus::WaitMaster) {
            trv10->SetConnectStatus(VaskClientStatus::ReqConnect);
            clientStatus = VaskClientStatus::ReqConnect;
        }
        switch (clientStatus) {
        case VaskClientStatus::ReqConnect:
            if (trv10->ConnectProjectorTRV10() != 0 && trv10->IsEnableToReconnect()) {
                trv10->CloseVaskSocket();
                trv10->SetConnectStatus(VaskClientStatus::ReqConnect);
                ControllerLog(L"%ls. %ld Retry Reconnecting - STATUS_VASK_REQ_CONNECT", LOG_AT(kServerTRV10Run));
                trv10->SetReconnectStopWatch();
            }
            break;
        case VaskClientStatus::ReqConnect2: {
            const int connect = trv10->ChkConnectTCP();
            if (connect == 0) {
                if (trv10->SendVaskConnect() != 0 && trv10->IsEnableToReconnect()) {
                    trv10->SetConnectStatus(VaskClientStatus::ReqReconnect);
                    trv10->SetReconnectStopWatch();
                }
            } else if (connect < 0 && trv10->IsEnableToReconnect()) {
                trv10->SetConnectStatus(VaskClientStatus::ReqReconnect);
                trv10->SetReconnectStopWatch();
            }
            break;
        }
        case VaskClientStatus::Connecting:
            if (trv10->IsReqSendUpdateServerRandom()) {
                if (trv10->SendUpdateServerRandomCommand(trv10->GetRS() ^ trv10->GetTK()) != 0 &&
                    trv10->IsEnableToReconnect()) {
                    trv10->SetConnectStatus(VaskClientStatus::ReqReconnect);
                    trv10->SetReconnectStopWatch();
                }
            }
            if (!trv10->IsEnableToReconnect() &&
                ReplyOverdue(trv10->GetLastCmdTime(), CToolMac::GetTickCount(), ReplyTimeoutMs())) {
                ControllerLog(L"%ls. %ld Connect Timeout.", LOG_AT(kServerTRV10Run));
                trv10->SetConnectTimeOut();
            }
            break;
        case VaskClientStatus::ReqReconnect:
            if (trv10->IsEnableToReconnect()) {
                ControllerLog(L"%ls. %ld Start Reconnecting.", LOG_AT(kServerTRV10Run));
                trv10->ClearReconnectStopWatch();
                trv10->CloseVaskSocket();
                trv10->SetConnectStatus(VaskClientStatus::ReqConnect);
            } else {
                trv10->SetConnectTimeOut();
            }
            break;
        default: break;
        }
    }
}

int CVaskProjectionServerTRV10::Run(void*)
{
    CWQSSocketWrapping facade;
    CWQSSocketWrapping* socket = CreateSessionSocket(facade, WQS_PROTOCOL_VASK);
    int result = 0;
    int errorCategory = 0;
    int errorCause = 0;
    int previousStatus = TRV10STATUS_NOT_CONNECT;
    uint64_t reconnectStart = 0;
    SetRunThread(true);

    for (;;) {
        if (GetKillFlg()) {
            result = 0;
            break;
        }
        if (!m_pManager) {
            // Nothing steers the group: the thread only waits for its end.
            CToolMac::Sleep(kPollMs);
            continue;
        }
        int status = m_pManager->GetTRV10ConnectStatus();
        if (status == TRV10STATUS_NOT_CONNECT) {
            CToolMac::Sleep(kPollMs);
            continue;
        }
        if (status == TRV10STATUS_STOP) {
            ControllerLog(L"%ls. %ld Stop VaskServer.(Reject Master Session)", LOG_AT(kServerTRV10Run));
            break;
        }
        m_pManager->NextDisconnectCmd();
        if (status != TRV10STATUS_JOIN_NETWORK && status != TRV10STATUS_RECONNECT_BEGIN) {
            if (status != previousStatus)
                ControllerLog(L"%ls. %ld Srv=%p status %d -> %d", LOG_AT(kServerTRV10Run), static_cast<void*>(this),
                    previousStatus, status);
            previousStatus = status;
        }

        bool endLoop = false;
        if (status == TRV10STATUS_JOIN_NETWORK || status == TRV10STATUS_RECONNECT_BEGIN) {
            bool join = true;
            if (status == TRV10STATUS_RECONNECT_BEGIN) {
                const uint64_t now = CToolMac::GetTickCount();
                if (previousStatus != TRV10STATUS_RECONNECT_BEGIN) {
                    reconnectStart = now;
                    join = false;
                } else if (now < reconnectStart + kReconnectStartWaitMs) {
                    ControllerLog(L"%ls. %ld Srv=%p Reconnect Start Wait.", LOG_AT(kServerTRV10Run),
                        static_cast<void*>(this));
                    join = false;
                }
                previousStatus = TRV10STATUS_RECONNECT_BEGIN;
            }
            if (join) {
                const int joined = JoinNetwork(status == TRV10STATUS_RECONNECT_BEGIN);
                if (joined < 0)
                    break;
                if (joined > 0)
                    continue;
                m_pManager->SetTRV10ConnectStatus(status == TRV10STATUS_JOIN_NETWORK ? TRV10STATUS_CONNECTING
                                                                                     : TRV10STATUS_RECONNECTING);
                status = m_pManager->GetTRV10ConnectStatus();
            }
        }
        if (status == TRV10STATUS_CONNECTING || status == TRV10STATUS_CONNECTING_REST ||
            status == TRV10STATUS_RECONNECTING)
            StepClients(status);
        if (status == TRV10STATUS_RECONNECTING_GETUSER && m_pManager->GetUserListCmd() < 0) {
            result = -3;
            break;
        }
        if (status == TRV10STATUS_SESSION) {
            if (m_pManager->NextMalutiLayoutCmd() < 0 || m_pManager->NextModerationCmd() < 0 ||
                m_pManager->SendWebRTCCmd() < 0) {
                result = -3;
                break;
            }
            m_pManager->NextReconnectCmd();
            if (m_pManager->ConfirmClientResolutions() != 0) {
                result = -3;
                break;
            }
        }

        for (CVaskProjectionClient* client : Clients()) {
            auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client);
            if (trv10 && trv10->GetVaskSocket() != -1)
                trv10->CheckVASKStatus();
        }

        // Wait for data; a socket the projector already ended stays out, so
        // the pass waits instead of finding it readable at once.
        fd_set readSet;
        FD_ZERO(&readSet);
        int highest = -1;
        for (CVaskProjectionClient* client : Clients()) {
            auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(client);
            const int fd = trv10 ? trv10->GetVaskSocket() : -1;
            if (fd == -1 || trv10->IsVaskSocketEndedByPeer() ||
                CVaskProjectionClientStatusRule::IsConnectInProgress(trv10->GetConnectStatus()))
                continue;
            FD_SET(fd, &readSet);
            highest = std::max(highest, fd);
        }
        fd_set readable = readSet;
        server_select::PacedSelect(socket, highest, &readable, kSelectMs);

        // Dispatch.
        for (auto it = Clients().begin(); it != Clients().end() && !endLoop;) {
            auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(*it);
            if (!network || network->GetConnectStatus() == VaskClientStatus::WaitMaster) {
                ++it;
                continue;
            }
            const int fd = network->GetVaskSocket();
            if (fd == -1) {
                const int now = m_pManager->GetTRV10ConnectStatus();
                if (now != TRV10STATUS_RECONNECT_BEGIN && now != TRV10STATUS_RECONNECTING) {
                    ControllerLog(L"%ls. %ld clientVaskSocket = INVALID_SOCKET", LOG_AT(kServerTRV10Run));
                    it = RemoveClient(it);
                } else if (network->IsEnableToReconnect() ||
                           (!network->IsNowDisconnecting() && network->GetConnectStatus() != VaskClientStatus::Error)) {
                    ++it;
                } else {
                    ControllerLog(L"%ls. %ld (Reconnecting is failed.)", LOG_AT(kServerTRV10Run));
                    it = RemoveClient(it);
                }
                continue;
            }
            auto* trv10 = dynamic_cast<CVaskProjectionClientTRV10*>(network);
            if (trv10 && trv10->CheckDisconnectTimeout()) {
                trv10->CloseVaskSocket();
                it = RemoveClient(it);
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
                if (now != TRV10STATUS_RECONNECT_BEGIN && now != TRV10STATUS_RECONNECTING) {
                    result = -2;
                    if (received == -13) {
                        ControllerLog(L"%ls. %ld (Receiving data is failed.)", LOG_AT(kServerTRV10Run));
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
            ControllerLog(L"%ls. %ld List Empty.", LOG_AT(kServerTRV10Run));
            break;
        }
    }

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
    if (m_pManager)
        m_pManager->CallbackMessage(e_DisconnectEnd, nullptr, 0);
    ExitThread(static_cast<unsigned int>(result));
    return result;
}

// ---------------------------------------------------------------- client operations of this server

void CVaskProjectionClientTRV10::SetError(int errorCode)
{
    ControllerLog(L"%ls. %ld projectorID=%d code=%d", LOG_AT(L"CVaskProjectionClientTRV10::SetError()"),
        GetProjectorID(), errorCode);
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Error);
    if (!GetProjector())
        return;
    CONNECT_RETINFO info = GetRetryConnectingFlg()
                               ? MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), kRetCodeConnectionLost,
                                                    kRetCategorySession, kRetCauseReceiveFailed)
                               : MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), errorCode, 0, 0);
    CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
}

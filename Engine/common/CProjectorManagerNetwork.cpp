/*
 * Projectors, connect-sequence servers, capability lists and the pen-forwarding translater are
 * managed together here for network connections. A connect list drives grouping into capability
 * lists, the shared minimum image size, and one session server per local interface address; each
 * server gets the session clients that run on that address. Incoming command datagrams either get
 * a break-in answer or go to the one projector whose client matches both their local and sender
 * address. Teardown has an order: the share-information thread, then the servers, then the
 * projectors, after optionally waiting for disconnects to finish.
 */
#include "Engine/common/CProjectorManagerNetwork.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"

#include <algorithm>
#include <cstring>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CPerformanceInfo.h"
#include "Engine/common/CProjectorNetwork.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/CVaskProjectionServer.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ProjectionServerOwners.h"
#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "Engine/common/VaskCommands.h"
#include "Engine/common/VaskProjectionNotice.h"
#include "Engine/common/ControllerLog.h"


CProjectorManagerNetwork::CProjectorManagerNetwork()
{
    // The translater calls back through the static _FCNCallbackMessage with this manager as
    // context, so it must be wired before any module is launched.
    m_cFCNTranslater.SetProjectorManagerNetwork(this);
    m_cFCNTranslater.SetFCNCallbackMessageProc(&CProjectorManagerNetwork::_FCNCallbackMessage);
}

CProjectorManagerNetwork::~CProjectorManagerNetwork()
{
    // Servers are ended and deleted before the projectors whose session clients they hold, and the
    // capability lists go before the projectors whose capability blocks they point at.
    StopVaskServerList();
    RemoveCapabilityListMap();
    // Projectors go before the translater they may still point at.
    ClearProjectorListCore();
}

// Entry i lies sizeof(entry) * i bytes past the start of Entries, so entry 2 is two entry sizes
// in. The caller must keep index below nCount, and the block must really hold that many entries.
_TRVENGINE_CONNECTPROJ_ENTRY* CProjectorManagerNetwork::ConnectEntry(_TRVENGINE_CONNECTPROJLIST* list, uint32_t index)
{
    // Entries follow the declared one in the same block.
    auto* first = reinterpret_cast<unsigned char*>(list) + offsetof(_TRVENGINE_CONNECTPROJLIST, Entries);
    return reinterpret_cast<_TRVENGINE_CONNECTPROJ_ENTRY*>(first + sizeof(_TRVENGINE_CONNECTPROJ_ENTRY) * index);
}

// --- Projector list ------------------------------------------------------------

int CProjectorManagerNetwork::ClearProjectorList()
{
    // Only after the end flag is set does this wait, for up to 50 rounds of 100 ms (about five
    // seconds). Each round needs every projector to have executed its disconnect and no server
    // thread to be running. On timeout it returns -2 and clears nothing.
    if (IsEndFlg()) {
        bool done = false;
        for (int round = 0; round < kClearWaitRounds; ++round) {
            bool busy = false;
            for (auto& entry : m_mapProjectors)
                if (!entry.second->IsExecutedDisconnect())
                    busy = true;
            for (CVaskProjectionServer* server : m_listServers)
                if (server->IsRunThread())
                    busy = true;
            if (!busy) {
                done = true;
                break;
            }
            CToolMac::Sleep(kClearWaitMs);
        }
        if (!done)
            return -2;
    }
    // The share-information thread walks the projectors and each server
    // thread steps their session clients: both end before those go.
    EndShareInformationThread();
    StopVaskServerList();
    ClearProjectorListCore();
    return 0;
}

int CProjectorManagerNetwork::DisconnectProjector(int projectorId, bool flag)
{
    // An unknown id returns -1. Projection is stopped first, and the projector's own disconnect
    // result is returned.
    CProjector* projector = GetProjector(projectorId);
    if (!projector)
        return -1;
    projector->StopProjection();
    return projector->DisconnectProjector(flag);
}

bool CProjectorManagerNetwork::StillRunning()
{
    bool running = CProjectorManager::StillRunning();
    // The loop does not stop at the first running server. The result is true if the base or any
    // server is still running.
    for (CVaskProjectionServer* server : m_listServers)
        if (server->StillRunning())
            running = true;
    return running;
}

// --- Capability lists ------------------------------------------------------------

void CProjectorManagerNetwork::RemoveCapabilityListMap()
{
    m_mapCapabilityLists.clear();
    m_vCapabilityLists.clear();
}

int CProjectorManagerNetwork::CreateCapabilityListMap(_TRVENGINE_CONNECTPROJLIST* list)
{
    if (!list)
        return -1;
    // Each call rebuilds from scratch, so lists from an earlier grouping are freed and earlier
    // projector-to-list mappings are dropped.
    RemoveCapabilityListMap();
    // When optimized sending is mode 2 and performance info exists, projectors on one display
    // share a list whatever their panel size.
    bool displayOnly = m_pPerformanceInfo && CPerformanceInfo::GetOptimizeSending() == 2;
    // The first list made for each display and the first block in it.
    struct DisplayList {
        CapabilityList* list;
        Capability* first;
    };
    std::map<int, DisplayList> byDisplay;
    // Entries without a projector or capability block are skipped. A later entry with the same
    // projector id overwrites the earlier mapping.
    for (uint32_t i = 0; i < list->nCount; ++i) {
        _TRVENGINE_CONNECTPROJ_ENTRY* entry = ConnectEntry(list, i);
        CProjector* projector = GetProjector(entry->nProjectorID);
        if (!projector || !projector->GetCapability())
            continue;
        Capability* block = projector->GetCapability();
        auto found = byDisplay.find(entry->nDisplayID);
        CapabilityList* target = nullptr;
        if (found != byDisplay.end()) {
            // Panel sizes are compared only with the first block of the display's first list. For
            // display 1 with A 1920x1080, B 1280x800 and C 1920x1080, A and C share one list and B
            // gets its own unrecorded list. A later 1280x800 would start yet another list rather
            // than join B's.
            if (displayOnly || (found->second.first->getPanelWidth() == block->getPanelWidth() &&
                                found->second.first->getPanelHeight() == block->getPanelHeight()))
                target = found->second.list;
        }
        if (!target) {
            // The vector owns every list, and the map keeps plain pointers into it.
            m_vCapabilityLists.push_back(std::make_unique<CapabilityList>());
            target = m_vCapabilityLists.back().get();
            if (found == byDisplay.end())
                byDisplay[entry->nDisplayID] = DisplayList{target, block};
        }
        target->add(block);
        m_mapCapabilityLists[entry->nProjectorID] = target;
    }
    return 0;
}

CapabilityList* CProjectorManagerNetwork::GetConnectCapabilityList(int projectorId)
{
    auto it = m_mapCapabilityLists.find(projectorId);
    return it == m_mapCapabilityLists.end() ? nullptr : it->second;
}

void CProjectorManagerNetwork::SetMinimumResolution(_TRVENGINE_CONNECTPROJLIST* list)
{
    if (!list)
        return;
    std::vector<uint32_t> widths;
    std::vector<uint32_t> heights;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = GetProjector(ConnectEntry(list, i)->nProjectorID);
        if (!projector || !projector->GetProjectorInfo())
            continue;
        widths.push_back(projector->GetProjectorInfo()->m_nPanelWidth);
        heights.push_back(projector->GetProjectorInfo()->m_nPanelHeight);
    }
    // If no entry has projector info, nothing is changed.
    if (widths.empty() || heights.empty())
        return;
    // Width and height minimums are taken separately. Panels 1920x1080 and 1280x1200 give
    // 1280x1080, a size that matches neither panel.
    uint32_t width = *std::min_element(widths.begin(), widths.end());
    uint32_t height = *std::min_element(heights.begin(), heights.end());
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = GetProjector(ConnectEntry(list, i)->nProjectorID);
        if (!projector || !projector->GetProjectorInfo())
            continue;
        // Every listed projector with info gets the same minimum, including the one that set it.
        projector->GetProjectorInfo()->m_nMinImageWidth = width;
        projector->GetProjectorInfo()->m_nMinImageHeight = height;
    }
}

// --- Connect-sequence servers ------------------------------------------------------

IProjectionServerManager* CProjectorManagerNetwork::GetProjectionServerManager()
{
    // The result is non-null only when the full object also implements the server-manager
    // interface.
    return dynamic_cast<IProjectionServerManager*>(this);
}

CVaskProjectionServer* CProjectorManagerNetwork::CreateVaskProjectionServer(int applicationType)
{
    return CVaskProjectionServer::CreateVaskProjectionServer(applicationType);
}

int CProjectorManagerNetwork::StartVaskServerList(_TRVENGINE_CONNECTPROJLIST* list)
{
    // Old servers are always ended and freed, and the end flag is cleared, even when the list is
    // null and -1 is returned.
    StopVaskServerList();
    SetEndFlg(false);
    if (!list)
        return -1;
    for (uint32_t i = 0; i < list->nCount; ++i) {
        CProjector* projector = GetProjector(ConnectEntry(list, i)->nProjectorID);
        if (!projector)
            continue;
        auto* network = dynamic_cast<CProjectorNetwork*>(projector);
        CVaskProjectionClientNetwork* client = network ? network->GetVaskProjectionClientNetwork() : nullptr;
        if (!client)
            continue;
        CVaskProjectionServer* server = nullptr;
        // Servers are keyed by the client's local PC address, so projectors reached through one
        // interface share one server.
        for (CVaskProjectionServer* candidate : m_listServers)
            if (candidate->GetServerIP().Equals(client->GetPCIPAddress(), false))
                server = candidate;
        if (!server) {
            server = CreateVaskProjectionServer(GetApplicationType());
            // Servers created earlier in the loop stay in the list with their clients.
            if (!server)
                return kNoServer;
            // The passphrase and port are set only when a server is created. A server reused for
            // another client keeps its settings.
            server->SetUsePassPhrase(list->wszPassPhrase, list->bUsePassPhrase != 0);
            server->Setup(client->GetPCIPAddress(), kCommandPort, GetProjectionServerManager());
            m_listServers.push_back(server);
        }
        server->AddVaskProjectionClient(client);
    }
    // Only servers without a running thread are started. The first nonzero start result is
    // returned, and the remaining servers are left unstarted.
    for (CVaskProjectionServer* server : m_listServers) {
        if (server->IsRunThread())
            continue;
        int result = server->StartServer();
        if (result != 0)
            return result;
    }
    return 0;
}

void CProjectorManagerNetwork::StopVaskServerList()
{
    for (CVaskProjectionServer* server : m_listServers) {
        // The thread is ended before deletion because the list owns each server.
        if (server->IsRunThread())
            server->EndServer();
        delete server;
    }
    m_listServers.clear();
}

// --- Command datagrams -------------------------------------------------------------

int CProjectorManagerNetwork::NotifyMessage(int code, void* data, int size)
{
    if (!data)
        return -2;
    // Other event codes are ignored and answered with 0, so only UDP command datagrams are routed.
    if (code != CProjector::kEventUdpCommand)
        return 0;
    auto* command = static_cast<_TRVENGINE_NMCALLBACK_COMMAND*>(data);
    // While interrupts are prohibited, a search datagram is answered here with the break-in info
    // and is not passed on to any projector.
    if (IsInterruptprohibition()) {
        vask_header header{};
        if (command->data && CEasyCommand::AnalysisHeader(header, command->data, command->length) &&
            header.commandId == static_cast<uint32_t>(kSearchCommandId)) {
            SendBreakIntoInfo(command);
            return 0;
        }
    }
    // A datagram belongs to the projector whose session runs on the
    // interface it arrived on and which sent it: anyone else on the network
    // reaches no session.
    for (auto& entry : m_mapProjectors) {
        auto* network = dynamic_cast<CProjectorNetwork*>(entry.second);
        CVaskProjectionClientNetwork* client = network ? network->GetVaskProjectionClientNetwork() : nullptr;
        if (!client)
            continue;
        if (client->GetPCIPAddress().Equals(command->local, false) &&
            client->GetProjectorIPAddress().Equals(command->sender, false))
            return entry.second->NotifyMessage(code, data, size);
    }
    // A datagram that matches no session is dropped with 0.
    return 0;
}

int CProjectorManagerNetwork::SendBreakIntoInfo(_TRVENGINE_NMCALLBACK_COMMAND* command)
{
    if (!command)
        return -1;
    _BREAKINTOINFO_PARAM parameter;
    parameter.pcAddress = command->local.GetAddrN32();
    CVaskProjectionClientNetwork* sender = nullptr;
    for (auto& entry : m_mapProjectors) {
        // Checking the count before adding keeps the address array at most kBreakIntoMaxProjectors
        // entries. With ten qualifying projectors, the first eight met in map order are sent.
        if (parameter.count >= kBreakIntoMaxProjectors)
            break;
        CProjector* projector = entry.second;
        if (projector->IsExecutedDisconnect())
            continue;
        _CProjectorInfo* info = projector->GetProjectorInfo();
        // Only projector types below kBreakIntoMaxProjectorType qualify.
        if (!info || info->m_nProjectorType >= kBreakIntoMaxProjectorType)
            continue;
        auto* network = dynamic_cast<CProjectorNetwork*>(projector);
        CVaskProjectionClientNetwork* client = network ? network->GetVaskProjectionClientNetwork() : nullptr;
        if (!client)
            continue;
        parameter.projectorAddress[parameter.count++] = client->GetProjectorIPAddress().GetAddrN32();
        if (!sender)
            sender = client;
    }
    // If no projector qualifies, nothing is sent and 0 is returned.
    if (parameter.count == 0 || !sender)
        return 0;
    CEasyCommand message;
    message.MakeHeader(kBreakIntoCommandId, command->local);
    message.AddCommand(&parameter);
    int length = 0;
    // The first call with a null buffer only gets the length. The second fills a buffer of exactly
    // that size.
    message.GetCreateCmdData(nullptr, &length);
    if (length <= 0)
        return -1;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (!message.GetCreateCmdData(bytes.data(), &length))
        return -1;
    // The reply goes from the interface the search arrived on back to its sender on the command
    // port, through the first qualifying projector's client.
    return sender->SendUDP(command->local, command->sender, kCommandPort, bytes.data(), length) ? 0 : -1;
}

// --- Session steps -------------------------------------------------------------------

int CProjectorManagerNetwork::ConfirmClientResolutions()
{
    for (auto& entry : m_mapProjectors) {
        CProjector* projector = entry.second;
        // Skipped projectors keep their pending resolution. It is cleared only for projectors that
        // reach the end of the loop.
        if (!projector->IsRequiredDynamicClientResolution() || projector->IsNowMovieSending() ||
            projector->IsNonSendPconData() || projector->IsNextUseWebRTCFlg())
            continue;
        if (projector->GetClientResolutionStatus() == ClientResolutionStatus::kUpdateChosen) {
            unsigned char pending = projector->GetUpdateClientResolution();
            PJ_LOG(L"%ls. %ld. ProjectID=%d, ClientResolution=%d, UpdateClientResolution=%d.",
                   LOG_AT(L"CProjectorManagerNetwork::ConfirmClientResolutions"), entry.first,
                   static_cast<int>(projector->GetClientResolution()), static_cast<int>(pending));
            // A chosen update with nothing pending drops back to idle instead of sending.
            if (pending != CProjector::kNoClientResolution) {
                projector->SendUpdateClientResolution(pending);
                projector->SetClientResolutionStatus(ClientResolutionStatus::kUpdateSent);
            } else {
                projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle);
            }
        }
        // The pending value is reset whatever the status, so a value set outside the chosen state
        // is discarded.
        projector->SetUpdateClientResolution(CProjector::kNoClientResolution);
    }
    return 0;
}

int CProjectorManagerNetwork::NextReconnectCmd()
{
    for (auto& entry : m_mapProjectors) {
        auto* network = dynamic_cast<CProjectorNetwork*>(entry.second);
        if (!network)
            continue;
        network->NextReconnectCmd();
        // Each network projector steps its full reconnect before its pen-forwarding-only
        // reconnect, which is encrypted when the encrypt mode is nonzero.
        network->NextFCNOnlyReconnectCmd(GetEncryptMode() != 0);
    }
    return 0;
}

// --- Pen forwarding ------------------------------------------------------------------

int CProjectorManagerNetwork::FCNLaunchModule(int, CProjector* projector, bool flag)
{
    // The first argument is ignored and 0 is passed. A null projector is passed as id -1.
    return m_cFCNTranslater.LaunchModule(0, projector ? projector->GetProjectorID() : -1, projector, flag);
}

int CProjectorManagerNetwork::FCNEndModule(CProjector* projector) { return m_cFCNTranslater.EndModule(projector); }

int CProjectorManagerNetwork::FCNAnalysisCopyDataCommand(void* data)
{
    return m_cFCNTranslater.AnalysisCopyDataCommand(data, nullptr);
}

int CProjectorManagerNetwork::FCNCheckLaunchModule(bool flag, CProjector* projector)
{
    return m_cFCNTranslater.CheckLaunchModule(flag, projector ? projector->GetProjectorID() : -1, projector);
}

int CProjectorManagerNetwork::FCNStartTimerThread() { return m_cFCNTranslater.StartTimerThread(); }

int CProjectorManagerNetwork::FCNStopTimerThread() { return m_cFCNTranslater.StopTimerThread(); }

int CProjectorManagerNetwork::_FCNCallbackMessage(void* context, int projectorId, int code)
{
    static const wchar_t* const kName = L"CProjectorManagerNetwork::_FCNCallbackMessage";
    auto* manager = static_cast<CProjectorManagerNetwork*>(context);
    // Failure codes: -1 for no manager, -2 for an unknown projector, -3 for no session client, -4
    // for a client that is not a network client. A projector without pen forwarding is answered
    // with 0.
    if (!manager)
        return -1;
    CProjector* projector = manager->GetProjector(projectorId);
    if (!projector)
        return -2;
    if (!projector->IsAllowFCN())
        return 0;
    CVaskProjectionClient* client = projector->GetVaskProjectionClient();
    if (!client)
        return -3;
    auto* network = dynamic_cast<CVaskProjectionClientNetwork*>(client);
    if (!network)
        return -4;
    if (code == CProjector::kErrorConnectionLost) {
        // A lost connection waits for a pen-forwarding-only reconnect only while the interactive
        // channel is connecting; otherwise it is just logged.
        if (network->IsConnecctingPconInteractiveFlg())
            projector->SetWaitFCNOnlyReconnect(true);
        else
            PJ_LOG(L"%ls. %ld. ProjectID=%d, interactive channel not connecting.", LOG_AT(kName), projectorId);
        return 0;
    }
    // Both codes are reported to the client as one error notice carrying -703. Other codes are
    // ignored with 0.
    if (code == -703 || code == -401) {
        CONNECT_RETINFO notice;
        // Zeroing first leaves every field not set below at zero in the notice.
        std::memset(&notice, 0, sizeof notice);
        notice.nSize = kConnectRetInfoSize;
        notice.nMessageCode = CProjector::kNoticeError;
        notice.nProjectorID = static_cast<uint32_t>(projectorId);
        notice.nRetCode = -703;
        notice.nRetCategory = 96;
        notice.nRetCause = 11;
        return network->CallbackMessage(CProjector::kNoticeError, &notice, static_cast<int>(sizeof notice));
    }
    return 0;
}

/*
 * Drives the older generation's session client through connecting, receiving and reporting.
 * ConnectProjector only keeps its arguments and sets ReqConnect. ConnectProjectorTRV10 and
 * ChkConnectTCP run the TCP control connect, and SendVaskConnect counts a try and sends the kept
 * request, which the argument overload builds into a CEasyCommand. AnalyzeVaskData parses each
 * received message, handles keepalive, server control and picture-control open and close itself,
 * and passes other IDs to the base class. ProjectorCallback and CallbackMessage turn results into
 * notices, and CallbackMessage chooses between starting a reconnect and ending the session,
 * telling a loss through SessionEndNotices.
 */
#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <memory>
#include <optional>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/ConnectRequestPicture.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ISessionDisplay.h"
#include "Engine/common/SessionEndNotices.h"

// The older generation's connect road, its receive analysis and its notices.

namespace {

constexpr wchar_t kTRVClass[] = L"CVaskProjectionClientTRV";

// Reads four bytes at offset as a little-endian word, whatever the host order. For example, bytes
// 03 00 00 00 give 3. Callers check only that the header length is nonzero before reading.
uint32_t BlockWord(const vask_command* block, size_t offset)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The pen-forwarding mode of the request by encryption type.
uint32_t FcnMode(int encryptType)
{
    // Maps encryptType 1 to 2 and 2 to 1; every other type gives 0. The result goes as the mode
    // argument of AddExtParamFCNParameters.
    switch (encryptType) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

} // namespace

const wchar_t* CVaskProjectionClientTRV::ClientClassName() const
{
    return kTRVClass;
}

// The constructor and destructor live with the transport layer's generation file.

// ---------------------------------------------------------------- connect

int CVaskProjectionClientTRV::ConnectProjector(ISessionDisplay* display, wchar_t* keyword,
                                               CapabilityList* capabilities, bool audio, int encryptType,
                                               unsigned char* key)
{
    // Nothing is sent here. The request goes out later through SendVaskConnect, and this always
    // returns 0.
    KeepConnectArguments(display, keyword, capabilities, audio, encryptType, key);
    SetConnectStatus(VaskClientStatus::ReqConnect);
    return 0;
}

void CVaskProjectionClientTRV::SetError(int errorCode)
{
    ControllerLog(L"%ls::SetError(). %ld projectorID=%d code=%d", LOG_AT(kTRVClass), GetProjectorID(),
        errorCode);
    ReportConnectFailure(errorCode);
}

int CVaskProjectionClientTRV::ConnectProjectorTRV10()
{
    ControllerLog(L"%ls::ConnectProjectorTRV10(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    // Without TCP there is no control channel to open, so the status moves straight to
    // ReqConnect2.
    if (!IsTCPConnectProjector()) {
        SetConnectStatus(VaskClientStatus::ReqConnect2);
        return 0;
    }
    const int result = ConnectControlChannel();
    // A failure is reported only when no reconnect is possible. The result is returned either way.
    if (result != 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: ConnectTCP Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), result);
        ReportConnectFailure(kRetCodeConnectFailed);
    }
    return result;
}

int CVaskProjectionClientTRV::ChkConnectTCP()
{
    if (!IsTCPConnectProjector())
        return 0;
    // Non-negative statuses pass back without any report. A negative one is reported only when no
    // reconnect is possible.
    const int status = ControlConnectStatus();
    if (status < 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: VaskConnect Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), status);
        ReportConnectFailure(kRetCodeConnectFailed);
    }
    return status;
}

bool CVaskProjectionClientTRV::IsConnectTryCountOver()
{
    const int limit = IsTCPConnectProjector() ? kConnectTryLimitTCP : kConnectTryLimitUDP;
    // Over only when the count exceeds the limit: with a limit of 3, counts up to 3 pass and 4 is
    // over.
    return limit < m_nConnectTryCount.load();
}

int CVaskProjectionClientTRV::SendVaskConnect()
{
    ControllerLog(L"%ls::SendVaskConnect(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    // Counted before sending, so a failed send still uses up a try.
    ++m_nConnectTryCount;
    const int result = SendKeptConnectRequest();
    if (result != 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: SendVaskConnect Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), result);
        ReportConnectFailure(kRetCodeConnectFailed);
    }
    return result;
}

int CVaskProjectionClientTRV::SendVaskConnect(ISessionDisplay* display, wchar_t* keyword,
                                              CapabilityList* capabilities, bool audio, int encryptType,
                                              unsigned char* key)
{
    ControllerLog(L"%ls::SendVaskConnect(args). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV* projectorTRV = GetProjectorTRV();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    Capability* capability = projector ? projector->GetCapability() : nullptr;

    _REQCONNECT_PARAM parameter;
    SetConnectOptions(parameter, capability, record, audio, audio ? RawAudioFormat(projectorTRV) : 0);
    if (!projector || !record) {
        ControllerLog(L"%ls::SendVaskConnect(). %ld no projector", LOG_AT(kTRVClass));
        return -1;
    }
    // Key bytes nothing set are sent as zeros.
    uint8_t keyCopy[8] = {};
    if (key)
        std::memcpy(keyCopy, key, sizeof keyCopy);

    const bool dynamic = projector->IsRequiredDynamicClientResolution();
    SetRequestedPicture(parameter, *record, projectorTRV, RequiresMinimumPicture(), dynamic, display, capabilities);
    SetConnectAddressing(parameter, *record, encryptType);
    // TCP projectors get mode 2 and the others 1000.
    const bool tcp = record->m_nConnectType == 1;
    parameter.value8 = keyCopy;
    parameter.encryptionType3 = false;
    parameter.mode = tcp ? 2 : 1000;
    parameter.keepAliveMs = 1000;

    const uint32_t commandId =
        (IsInterruptProhibition() && record->m_nProjectorType >= 4) ? kConnectRequestNoInterrupt : kConnectRequest;
    CEasyCommand command;
    StartConnectRequest(command, commandId, *record, parameter, keyword);
    // Dynamic resolution parameters follow the base request, with client resolution 0 when there
    // is no TRV projector.
    if (dynamic) {
        command.AddExtParamDynamicClientResolution();
        command.AddExtParamClientResolution(projectorTRV ? projectorTRV->GetClientResolution() : 0);
    }
    if (projector->IsAllowFCN()) {
        int protocol = 0, connType = 0, version = 0, port = 0;
        projector->GetUseFCNInfo(&protocol, &connType, &version, &port);
        command.AddExtParamFCNParameters(static_cast<uint32_t>(protocol), static_cast<uint32_t>(connType),
                                         static_cast<uint32_t>(version), static_cast<uint32_t>(port),
                                         FcnMode(encryptType), key, nullptr, 0);
    }
    return SendConnectRequest(command);
}

int CVaskProjectionClientTRV::SendVaskConnectCommand()
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    int result = 0;
    // Codes -1 to -4 mark missing command data, an empty size, no projector and no record. A
    // failed send also gives -4.
    if (!m_pConnectCommandData) {
        result = -1;
        ControllerLog(L"%ls. %ld m_pConnectCommandData == 0. nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    if (m_nConnectCommandDataSize < 1) {
        result = -2;
        ControllerLog(L"%ls. %ld m_nConnectCommandDataSize <= 0. nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    if (!projector) {
        result = -3;
        ControllerLog(L"%ls. %ld m_pProjector == 0. nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    if (!record) {
        result = -4;
        ControllerLog(L"%ls. %ld pProjectorInfo == 0. nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    bool sent = false;
    if (record->m_nConnectType == 1) {
        sent = SendTCP(m_pConnectCommandData, m_nConnectCommandDataSize);
    } else {
        CIPAddress computer(record->m_cLocalIPAddr);
        CIPAddress destination(record->m_cProjectorIPAddr);
        // Over UDP the kept bytes go from the record's local address to the projector's command
        // port.
        sent = SendUDP(computer, destination, kProjectorCommandPort, m_pConnectCommandData, m_nConnectCommandDataSize);
    }
    if (!sent) {
        result = -4;
        ControllerLog(L"%ls. %ld projectorID=%d: SendTCP(). nRet=%d", LOG_AT(kTRVClass), GetProjectorID(),
            result);
        return result;
    }
    // The reply wait starts only after a send that succeeded.
    StartConnectReplyWait();
    return 0;
}

// ---------------------------------------------------------------- receive analysis

int CVaskProjectionClientTRV::AnalyzeVaskData(unsigned char* data, int length, bool udp)
{
    // Cleared first so that a message without an error does not keep the previous message's
    // category and cause.
    SetVaskDataError(0, 0);
    if (!GetProjector()) {
        ControllerLog(L"%ls. %ld AnalyzeVaskData(CProjector Error.)", LOG_AT(kTRVClass));
        return -2;
    }
    std::unique_ptr<CEasyCommand> command(CEasyCommand::ParseReceivedCommand(data, length));
    if (!command) {
        ControllerLog(L"%ls. %ld AnalyzeVaskData(ParseReceivedCommand Error.)", LOG_AT(kTRVClass));
        return -2;
    }
    int result = 0;
    int category = 0;
    int cause = 0;
    const uint32_t id = command->GetVaskCommandID();
    switch (id) {
    case e_cmd_keepalive:
        ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_keepalive)", LOG_AT(kTRVClass));
        if (CKeepAlive* keepAlive = GetKeepAlive())
            keepAlive->UpdateReceivePJKeepAliveTime();
        break;
    case e_cmd_server_control: result = AnalyzeServerControl(*command); break;
    case e_cmd_require_connect_picture_control: result = AnalyzeRequireConnectPictureControl(); break;
    case e_cmd_disconn_picture_control: result = AnalyzeDisconnectPictureControl(*command, &category, &cause); break;
    // These two IDs are consumed here with result 0, neither handled nor passed to the base class.
    case 283:
    case 284: break;
    default:
        ControllerLog(L"%ls. %ld AnalyzeVaskData(TRV[%d])", LOG_AT(kTRVClass), static_cast<int>(id));
        // The parsed command is freed first. The base class gets the same raw bytes and the same
        // udp flag.
        command.reset();
        return CVaskProjectionClientNetwork::AnalyzeVaskData(data, length, udp);
    }
    // Only the picture-control disconnect fills category and cause. They are recorded only when
    // its handling failed and both are positive.
    if (result != 0 && category > 0 && cause > 0)
        SetVaskDataError(category, cause);
    return result;
}

int CVaskProjectionClientTRV::AnalyzeServerControl(CEasyCommand& command)
{
    if (command.GetVaskHeader()->length == 0)
        return -2;
    // The control word sits at byte 4 of the command block.
    const uint32_t control = BlockWord(command.GetVaskCommand(), 4);
    ControllerLog(L"%ls. %ld servercontrol.command=%d ", LOG_AT(kTRVClass), static_cast<int>(control));
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV* projectorTRV = GetProjectorTRV();
    // Controls 0 and 3 move the session to Sending, reset an applied client resolution to idle,
    // and post notice value 2. Control 1 moves it to Pause. Every other control posts notice value
    // 3 with no status change.
    if (control == 0 || control == 3) {
        ControllerLog(L"%ls. %ld servercontrol command(e_ServerCtl_RESTART) ", LOG_AT(kTRVClass));
        SteerSessionStatus(VaskClientStatus::Sending);
        if (projectorTRV) {
            projectorTRV->ReceiveServerControl(ServerControlState::kReceived);
            if (projectorTRV->GetClientResolutionStatus() == ClientResolutionStatus::kApplied)
                projector->SetClientResolutionStatus(ClientResolutionStatus::kIdle);
        }
        return ProjectorCallback(e_ProjectorCommand, 2, 0, false);
    }
    if (control == 1) {
        ControllerLog(L"%ls. %ld servercontrol command(e_ServerCtl_PAUSE) ", LOG_AT(kTRVClass));
        SteerSessionStatus(VaskClientStatus::Pause);
    }
    return ProjectorCallback(e_ProjectorCommand, 3, 0, false);
}

int CVaskProjectionClientTRV::AnalyzeRequireConnectPictureControl()
{
    ControllerLog(L"%ls. %ld e_cmd_require_connect_picture_control projectorID=%d", LOG_AT(kTRVClass),
        GetProjectorID());
    // The reconnect waits are cleared before the picture channel opens. On failure the status
    // stays as it was and the open's result is returned.
    GetProjector()->SetWaitFCNOnlyReconnect(false);
    if (ISessionProjectorTRV* projectorTRV = GetProjectorTRV())
        projectorTRV->SetWaitReconnect(false, -1, -1);
    const int result = OpenPictureControl(m_bPconIdentifier.load());
    if (result != 0) {
        ControllerLog(L"%ls. %ld StartPCon nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    // With server control supported the session waits in Pause; a later server-control 0 or 3
    // moves it to Sending.
    SteerSessionStatus(m_bSupportedServerControl.load() ? VaskClientStatus::Pause : VaskClientStatus::Sending);
    return 0;
}

int CVaskProjectionClientTRV::AnalyzeDisconnectPictureControl(CEasyCommand& command, int* category, int* cause)
{
    ControllerLog(L"%ls. %ld e_cmd_disconn_picture_control", LOG_AT(kTRVClass));
    GetProjector()->SetWaitFCNOnlyReconnect(false);
    if (ISessionProjectorTRV* projectorTRV = GetProjectorTRV())
        projectorTRV->SetWaitReconnect(false, -1, -1);
    // The channels stop and the status becomes Connected before the body is read, so even a
    // body-less message (result -2) tears the channels down.
    StopPCon();
    SteerSessionStatus(VaskClientStatus::Connected);
    if (command.GetVaskHeader()->length == 0)
        return -2;
    *category = static_cast<int>(BlockWord(command.GetVaskCommand(), 4));
    *cause = static_cast<int>(BlockWord(command.GetVaskCommand(), 8));
    // Category 0, or category 1 with cause 1, posts notice value 3. Category 4 with cause 4
    // returns 0 quietly. Anything else goes to ProjectorCallback as a connect failure: for
    // example, category 3 with cause 2 becomes return code -405.
    if (*category == 0 || (*category == 1 && *cause == 1))
        return ProjectorCallback(e_ProjectorCommand, 3, 0, false);
    if (*category == 4 && *cause == 4)
        return 0;
    ControllerLog(L"%ls. %ld Error e_cmd_disconn_picture_control. (nErrCategory=%d, nErrCause=%d)",
        LOG_AT(kTRVClass), *category, *cause);
    return ProjectorCallback(e_ConnectFailed, static_cast<unsigned int>(*category), static_cast<unsigned int>(*cause),
                             false);
}

// ---------------------------------------------------------------- notices

int CVaskProjectionClientTRV::ProjectorCallback(int code, unsigned int value1, unsigned int value2, bool terminated)
{
    ControllerLog(L"%ls::ProjectorCallback(). %ld code=%d value1=%u value2=%u terminated=%d",
        LOG_AT(kTRVClass), code, value1, value2, terminated ? 1 : 0);
    if (!GetProjector()) {
        ControllerLog(L"%ls. %ld m_pProjector Error.", LOG_AT(kTRVClass));
        return -1;
    }
    // Only e_ProjectorCommand and e_ConnectFailed produce a notice; every other code returns 0 and
    // does nothing.
    if (code == e_ProjectorCommand) {
        VASK_SHORT_NOTICE notice{kShortNoticeSize, static_cast<uint32_t>(e_ProjectorCommand),
                                 static_cast<uint32_t>(GetProjectorID()), value1};
        CallbackMessage(e_ProjectorCommand, &notice, static_cast<int>(kShortNoticeSize));
        return 0;
    }
    if (code != e_ConnectFailed)
        return 0;
    const int category = static_cast<int>(value1);
    const int cause = static_cast<int>(value2);
    int posted = e_ConnectFailed;
    int retCode = kRetCodeConnectionLost;
    // Category 1 posts e_ConnectClose with code 0. Category 2 returns -3 with nothing closed.
    // Category 3 gives -405. Category 4 maps by cause, for example cause 7 to -418. Other
    // categories and causes give kRetCodeConnectionLost.
    if (category == 1) {
        posted = e_ConnectClose;
        retCode = 0;
    } else if (category == 2) {
        ControllerLog(L"%ls. %ld e_DisconnCategory_ERR.", LOG_AT(kTRVClass));
        return -3;
    } else if (category == 3) {
        retCode = -405;
    } else if (category == 4) {
        switch (cause) {
        case 1: retCode = -415; break;
        case 2: retCode = -416; break;
        case 3: retCode = -402; break;
        // This cause returns -4 without closing the socket or changing the status.
        case 4: ControllerLog(L"%ls. %ld e_DisconnCauseErrML_OTHER_USER.", LOG_AT(kTRVClass)); return -4;
        case 5:
        case 6: retCode = -411; break;
        case 7: retCode = -418; break;
        case 8: retCode = -419; break;
        case 10: retCode = -401; break;
        default: retCode = kRetCodeConnectionLost; break;
        }
    }
    CONNECT_RETINFO info = MakeConnectRetInfo(posted, GetProjectorID(), retCode, category, cause);
    ControllerLog(L"%ls. %ld Close Vask Socket.", LOG_AT(kTRVClass));
    // The socket is closed and the status set to Init before the notice is posted. The notice
    // passes through this class's CallbackMessage, whose loss handling can move the status on
    // again.
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Init);
    CallbackMessage(posted, &info, static_cast<int>(kConnectRetInfoSize));
    return 0;
}

int CVaskProjectionClientTRV::CallbackMessage(int code, void* data, int size)
{
    ControllerLog(L"%ls::CallbackMessage(). %ld code=%d", LOG_AT(kTRVClass), code);
    ISessionProjector* projector = GetProjector();
    if (!data || !projector)
        return -2;
    // Only an e_ConnectFailed carrying a full CONNECT_RETINFO gets the loss handling. Anything
    // else, with non-null data, is forwarded unchanged.
    if (code != e_ConnectFailed || size < static_cast<int>(kConnectRetInfoSize))
        return projector->CallbackMessage(code, data, size);

    CONNECT_RETINFO info;
    // Copied so that nRetCode can be rewritten below without touching the caller's buffer.
    std::memcpy(&info, data, sizeof info);
    ControllerLog(L"%ls. %ld. projectorID=%d, nCode=%d ", LOG_AT(kTRVClass), GetProjectorID(),
        static_cast<int>(info.nRetCode));
    // A loss that ends the session is recorded before anything is closed:
    // the close that closing brings about then carries it (see
    // SessionEndNotices).
    std::optional<SessionEndNotices::LossNotice> loss;
    // The cause is taken from info when the lambda runs, so a loss recorded after the rewrite
    // below carries kRetCodeConnectionLost. The manager's notices are nullptr when there is no
    // manager.
    auto recordLoss = [&] {
        ISessionProjectorManagerTRV* manager = GetProjectorManagerTRV();
        loss.emplace(manager ? manager->GetSessionEndNotices() : nullptr,
                     SessionEndCause{info.nRetCode, info.nRetCategory, info.nRetCause});
    };
    // Posts unless a loss was recorded and its notice says the end was already told.
    auto postUnlessTold = [&] {
        if (loss && !loss->MayPost()) {
            ControllerLog(L"%ls. %ld. the session's end was already told", LOG_AT(kTRVClass));
            return 0;
        }
        return projector->CallbackMessage(code, &info, size);
    };
    // While a retry is running, every code but -403 takes this path. If a reconnect is still
    // possible, the failure is dropped and 0 returned. Otherwise it is posted as a connection
    // loss, with no close or status change here.
    if (info.nRetCode != -403 && GetRetryConnectingFlg()) {
        if (IsEnableToReconnect())
            return 0;
        info.nRetCode = kRetCodeConnectionLost;
        recordLoss();
        return postUnlessTold();
    }

    bool reconnectStarted = false;
    bool delayClose = false;
    switch (info.nRetCode) {
    case kRetCodeConnectionLost: {
        Capability* capability = projector->GetCapability();
        // A reconnect starts only when the capability supports retries, the manager is not in its
        // connect sequence, and SetRetryConnectingFlg succeeds.
        if (capability && capability->isSupportRetryConnection()) {
            ISessionProjectorManagerTRV* manager = GetProjectorManagerTRV();
            if (manager && manager->IsConnecting())
                ControllerLog(L"%ls. %ld. projectorID=%d Network Error!!(Now Connect Sequence...)",
                    LOG_AT(kTRVClass), GetProjectorID());
            else
                reconnectStarted = SetRetryConnectingFlg();
        }
        if (!reconnectStarted)
            recordLoss();
        // Without a reconnect, the session category with cause 14 skips the teardown. Otherwise
        // the channels stop, a session-category loss closes the socket now, and any other category
        // closes it only after the notice is posted.
        if (!reconnectStarted && !(info.nRetCategory == kRetCategorySession && info.nRetCause == 14)) {
            ControllerLog(L"%ls. %ld Close Vask Socket. projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
            if (ISessionProjectorTRV* projectorTRV = GetProjectorTRV())
                projectorTRV->SetProjectionMode(4);
            StopPCon();
            if (info.nRetCategory == kRetCategorySession)
                CloseVaskSocket();
            else
                delayClose = true;
        }
        break;
    }
    // -404 sets disconnect flag 2 and tears everything down. -403 only marks the projector's
    // disconnect. -402 closes the socket without stopping the channels. All three then end in
    // Error and a posted notice.
    case -404:
        SetDisconnectFlag(2);
        StopPCon();
        CloseVaskSocket();
        SetConnectStatus(VaskClientStatus::Error);
        break;
    case -403: m_bDisconnectByProjector = true; break;
    case -402:
        CloseVaskSocket();
        SetConnectStatus(VaskClientStatus::Error);
        break;
    default: break;
    }

    // A started reconnect posts no failure notice. ConnectedCountDown runs only when the status
    // was not already ReqReconnect, so a repeated loss does not count down twice.
    if (reconnectStarted) {
        ControllerLog(L"%ls. %ld. projectorID=%d, Retry Connect Start. class=%p ", LOG_AT(kTRVClass),
            GetProjectorID(), static_cast<void*>(this));
        ISessionProjectorManagerTRV* manager = GetProjectorManagerTRV();
        if (manager)
            manager->ReportSessionStatus(ManagerStatus::ReconnectBegin);
        m_ullStartFwdPenDataTime = 0;
        CallbackReconnectMovieSending();
        UpdateReconnectStartTime();
        StopPCon();
        ControllerLog(L"%ls. %ld. Reconnect Status projectorID=%d,  VaskSt=%d", LOG_AT(kTRVClass),
            GetProjectorID(), static_cast<int>(GetConnectStatus()));
        if (GetConnectStatus() != VaskClientStatus::ReqReconnect && manager)
            manager->ConnectedCountDown();
        SetConnectStatus(VaskClientStatus::ReqReconnect);
        ClearReconnectStopWatch();
        return 0;
    }
    // The notice is posted while the socket is still open; the close and the Error status follow.
    if (delayClose) {
        ControllerLog(L"%ls. %ld. Delay CloseVaskSocket projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
        const int result = postUnlessTold();
        CloseVaskSocket();
        SetConnectStatus(VaskClientStatus::Error);
        return result;
    }
    // Every remaining path sets Error before posting.
    SetConnectStatus(VaskClientStatus::Error);
    return postUnlessTold();
}

bool CVaskProjectionClientTRV::CheckDisconnectTimeout()
{
    if (!IsDisconnectReplyOverdue(m_nDisconnectCommand.load()))
        return false;
    // After an overdue reply has been reported, the stored command is reset to 0.
    m_nDisconnectCommand = 0;
    return true;
}

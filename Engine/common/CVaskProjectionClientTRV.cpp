#include "Engine/common/CVaskProjectionClientTRV.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <memory>
#include <new>

#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CTool.h"
#include "Engine/common/CVaskProjectionClientConnect.h"
#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ISessionDisplay.h"

// The older generation's connect road, its receive analysis and its notices.

namespace {

constexpr wchar_t kTRVClass[] = L"CVaskProjectionClientTRV";

uint32_t BlockWord(const vask_command* block, size_t offset)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(block);
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 | static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// The pen-forwarding mode of the request by encryption type.
uint32_t FcnMode(int encryptType)
{
    switch (encryptType) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

} // namespace

// The constructor and destructor live with the transport layer's generation file.

ISessionProjectorManagerTRV* CVaskProjectionClientTRV::GetProjectorManagerTRV10()
{
    ISessionProjectorManager* manager = GetProjectorManager();
    return manager ? manager->GetProjectorManagerTRV() : nullptr;
}

ISessionProjectorTRV* CVaskProjectionClientTRV::GetProjectorTRV()
{
    ISessionProjector* projector = GetProjector();
    return projector ? projector->GetProjectorTRV() : nullptr;
}

void CVaskProjectionClientTRV::GetKeyword(wchar_t* out) const
{
    std::lock_guard lock(m_keywordMutex);
    std::memcpy(out, m_wszKeyword, sizeof m_wszKeyword);
}

// ---------------------------------------------------------------- connect

int CVaskProjectionClientTRV::ConnectProjector(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                               bool audio, int encryptType, unsigned char* key)
{
    return ConnectProjector(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientTRV::ConnectProjector(ISessionDisplay* display, wchar_t* keyword,
                                               CapabilityList* capabilities, bool audio, int encryptType,
                                               unsigned char* key)
{
    ControllerLog(L"%ls::ConnectProjector(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    m_pDisplay = display;
    {
        std::lock_guard lock(m_keywordMutex);
        std::memset(m_wszKeyword, 0, sizeof m_wszKeyword);
        if (keyword) {
            for (int i = 0; i < kKeywordLength && keyword[i] != 0; ++i)
                m_wszKeyword[i] = keyword[i];
        }
    }
    m_pCapabilityList = capabilities;
    m_bSendAudio = audio;
    m_nEncryptType = encryptType;
    m_pKeyValue = key;
    for (auto& entry : m_nRetryTickCounts)
        entry = 0;
    m_bRetryConnection = false;
    SetConnectStatus(VaskClientStatus::ReqConnect);
    return 0;
}

void CVaskProjectionClientTRV::ReportFailure(int retCode)
{
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Error);
    if (!GetProjector())
        return;
    CONNECT_RETINFO info = GetRetryConnectingFlg()
                               ? MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), kRetCodeConnectionLost,
                                                    kRetCategorySession, kRetCauseReceiveFailed)
                               : MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), retCode, 0, 0);
    CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
}

void CVaskProjectionClientTRV::SetConnectTimeOut()
{
    ControllerLog(L"%ls::SetConnectTimeOut(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    ReportFailure(kRetCodeConnectTimeout);
}

void CVaskProjectionClientTRV::SetError(int errorCode)
{
    ControllerLog(L"%ls::SetError(). %ld projectorID=%d code=%d", LOG_AT(kTRVClass), GetProjectorID(),
        errorCode);
    ReportFailure(errorCode);
}

int CVaskProjectionClientTRV::ConnectProjectorTRV10()
{
    ControllerLog(L"%ls::ConnectProjectorTRV10(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    if (!IsTCPConnectProjector()) {
        SetConnectStatus(VaskClientStatus::ReqConnect2);
        return 0;
    }
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    int result = -10;
    if (record) {
        CIPAddress computer(record->m_cLocalIPAddr);
        CIPAddress destination(record->m_cProjectorIPAddr);
        result = ConnectTCP(computer, destination, kProjectorCommandPort);
    }
    if (result != 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: ConnectTCP Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), result);
        ReportFailure(kRetCodeConnectFailed);
    }
    return result;
}

int CVaskProjectionClientTRV::ChkConnectTCP()
{
    if (!IsTCPConnectProjector())
        return 0;
    CVaskProjectionClientConnect* connect = GetVaskConnect();
    const int status = connect ? connect->GetConnectStatus() : -10;
    if (status < 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: VaskConnect Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), status);
        ReportFailure(kRetCodeConnectFailed);
    }
    return status;
}

bool CVaskProjectionClientTRV::IsConnectTryCountOver()
{
    const int limit = IsTCPConnectProjector() ? kConnectTryLimitTCP : kConnectTryLimitUDP;
    return limit < m_nConnectTryCount.load();
}

int CVaskProjectionClientTRV::SendVaskConnect()
{
    ControllerLog(L"%ls::SendVaskConnect(). %ld projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
    ++m_nConnectTryCount;
    wchar_t keyword[kKeywordLength];
    GetKeyword(keyword);
    const int result = SendVaskConnect(m_pDisplay.load(), keyword, m_pCapabilityList.load(), m_bSendAudio.load(),
                                       m_nEncryptType.load(), m_pKeyValue.load());
    if (result != 0 && !IsEnableToReconnect()) {
        ControllerLog(L"%ls. %ld projectorID=%d: SendVaskConnect Error. Err = %d", LOG_AT(kTRVClass),
            GetProjectorID(), result);
        ReportFailure(kRetCodeConnectFailed);
    }
    return result;
}

int CVaskProjectionClientTRV::SendVaskConnect(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                              bool audio, int encryptType, unsigned char* key)
{
    return SendVaskConnect(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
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
    const bool pauseResume = capability && capability->isSupportPauseAndResume();
    if (pauseResume)
        parameter.options |= VASK_CONNECT_OPTION_PAUSE_RESUME;
    if (audio) {
        parameter.options |= VASK_CONNECT_OPTION_AUDIO;
        parameter.audioOn = 1;
        parameter.audioFormat = projectorTRV ? VaskAudioFormat(projectorTRV->GetAudioRAW_Frequency(),
                                                               projectorTRV->GetAudioRAW_Quantize() == 16,
                                                               projectorTRV->GetAudioRAW_Channel() == 2)
                                             : VaskAudioFormat(0, false, false);
    }
    if (record && record->m_bPicConAuth)
        parameter.options |= VASK_CONNECT_OPTION_PIC_CON_AUTH;
    // The keyword as it goes into the 16-byte name field: bounded, never
    // past the field.
    char name[16];
    CVaskProjectionClientTRV10::KeywordToRecordName(keyword, name);
    m_bSupportedServerControl = pauseResume;
    if (!projector || !record) {
        ControllerLog(L"%ls::SendVaskConnect(). %ld no projector", LOG_AT(kTRVClass));
        return -1;
    }
    // Key bytes nothing set are sent as zeros.
    uint8_t keyCopy[8] = {};
    if (key)
        std::memcpy(keyCopy, key, sizeof keyCopy);

    // Requested picture size.
    const int displayWidth = display ? display->GetWidth() : 0;
    const int displayHeight = display ? display->GetHeight() : 0;
    const int displayDepth = display ? display->GetBpp() : 0;
    int width = 0;
    int height = 0;
    const bool dynamic = projector->IsRequiredDynamicClientResolution();
    if (CTool::RequireMinimumSetting(m_nApplicationType, m_pPerformanceInfo.load())) {
        if (projectorTRV) {
            width = projectorTRV->GetMinimumSettingImageWidth(1);
            height = projectorTRV->GetMinimumSettingImageHeight(1);
        }
    } else if (dynamic) {
        if (!projectorTRV ||
            !projectorTRV->GetClientResolutionSize(projectorTRV->GetClientResolution(), &width, &height))
            width = height = 0;
    } else if (capabilities) {
        width = capabilities->getDataWidth(static_cast<unsigned short>(displayWidth));
        height = capabilities->getDataHeight(static_cast<unsigned short>(displayHeight));
    }
    record->m_nSettingImageWidth = static_cast<uint32_t>(width);
    record->m_nSettingImageHeight = static_cast<uint32_t>(height);

    const bool tcp = record->m_nConnectType == 1;
    const uint32_t commandId =
        (IsInterruptProhibition() && record->m_nProjectorType >= 4) ? kConnectRequestNoInterrupt : kConnectRequest;
    parameter.encryption = encryptType != 0;
    parameter.value8 = keyCopy;
    parameter.subnetMask = record->m_cLocalSubnetMask.GetAddrN32();
    parameter.routerAddress = record->m_cLocalGatewayAddr.GetAddrN32();
    parameter.encryptionType1 = encryptType == 1;
    parameter.encryptionType3 = false;
    parameter.mode = tcp ? 2 : 1000;
    parameter.keepAliveMs = 1000;
    parameter.width = width;
    parameter.height = height;
    parameter.bitsPerPixel = capabilities ? capabilities->getDataBpp(static_cast<unsigned short>(displayDepth)) : 0;

    CIPAddress computer(record->m_cLocalIPAddr);
    CEasyCommand command;
    command.MakeHeader(commandId, computer);
    command.AddCommand(&parameter);
    CIPAddress projectorAddress(record->m_cProjectorIPAddr);
    command.AddRecord(record->m_ucUniqueInfo, name, projectorAddress);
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

    int size = 0;
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return -3;
    auto* buffer = new (std::nothrow) unsigned char[static_cast<size_t>(size)];
    if (!buffer)
        return -2;
    int written = size;
    if (!command.GetCreateCmdData(buffer, &written)) {
        delete[] buffer;
        return -3;
    }
    SaveVaskConnectCommandData(buffer, written);
    return SendVaskConnectCommand() != 0 ? -4 : 0;
}

int CVaskProjectionClientTRV::SendVaskConnectCommand()
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    int result = 0;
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
        sent = SendUDP(computer, destination, kProjectorCommandPort, m_pConnectCommandData, m_nConnectCommandDataSize);
    }
    if (!sent) {
        result = -4;
        ControllerLog(L"%ls. %ld projectorID=%d: SendTCP(). nRet=%d", LOG_AT(kTRVClass), GetProjectorID(),
            result);
        return result;
    }
    SetConnectStatus(VaskClientStatus::Connecting);
    m_nLastCmdTime = CToolMac::GetTickCount();
    return 0;
}

// ---------------------------------------------------------------- receive analysis

int CVaskProjectionClientTRV::AnalyzeVaskData(unsigned char* data, int length, bool udp)
{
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
    case 283:
    case 284: break;
    default:
        ControllerLog(L"%ls. %ld AnalyzeVaskData(TRV[%d])", LOG_AT(kTRVClass), static_cast<int>(id));
        command.reset();
        return CVaskProjectionClientNetwork::AnalyzeVaskData(data, length, udp);
    }
    if (result != 0 && category > 0 && cause > 0)
        SetVaskDataError(category, cause);
    return result;
}

int CVaskProjectionClientTRV::AnalyzeServerControl(CEasyCommand& command)
{
    if (command.GetVaskHeader()->length == 0)
        return -2;
    const uint32_t control = BlockWord(command.GetVaskCommand(), 4);
    ControllerLog(L"%ls. %ld servercontrol.command=%d ", LOG_AT(kTRVClass), static_cast<int>(control));
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV* projectorTRV = GetProjectorTRV();
    if (control == 0 || control == 3) {
        ControllerLog(L"%ls. %ld servercontrol command(e_ServerCtl_RESTART) ", LOG_AT(kTRVClass));
        SetConnectStatus(VaskClientStatus::Sending);
        if (projectorTRV) {
            projectorTRV->ReceiveServerControl(1);
            if (projectorTRV->GetClientResolutionStatus() == 6)
                projector->SetClientResolutionStatus(0);
        }
        return ProjectorCallback(e_ProjectorCommand, 2, 0, false);
    }
    if (control == 1) {
        ControllerLog(L"%ls. %ld servercontrol command(e_ServerCtl_PAUSE) ", LOG_AT(kTRVClass));
        SetConnectStatus(VaskClientStatus::Pause);
    }
    return ProjectorCallback(e_ProjectorCommand, 3, 0, false);
}

int CVaskProjectionClientTRV::AnalyzeRequireConnectPictureControl()
{
    ControllerLog(L"%ls. %ld e_cmd_require_connect_picture_control projectorID=%d", LOG_AT(kTRVClass),
        GetProjectorID());
    GetProjector()->SetWaitFCNOnlyReconnect(false);
    if (ISessionProjectorTRV* projectorTRV = GetProjectorTRV())
        projectorTRV->SetWaitReconnect(false, -1, -1);
    const int result = OpenPictureControl(m_bPconIdentifier.load());
    if (result != 0) {
        ControllerLog(L"%ls. %ld StartPCon nRet=%d", LOG_AT(kTRVClass), result);
        return result;
    }
    SetConnectStatus(m_bSupportedServerControl.load() ? VaskClientStatus::Pause : VaskClientStatus::Sending);
    return 0;
}

int CVaskProjectionClientTRV::AnalyzeDisconnectPictureControl(CEasyCommand& command, int* category, int* cause)
{
    ControllerLog(L"%ls. %ld e_cmd_disconn_picture_control", LOG_AT(kTRVClass));
    GetProjector()->SetWaitFCNOnlyReconnect(false);
    if (ISessionProjectorTRV* projectorTRV = GetProjectorTRV())
        projectorTRV->SetWaitReconnect(false, -1, -1);
    StopPCon();
    SetConnectStatus(VaskClientStatus::Connected);
    if (command.GetVaskHeader()->length == 0)
        return -2;
    *category = static_cast<int>(BlockWord(command.GetVaskCommand(), 4));
    *cause = static_cast<int>(BlockWord(command.GetVaskCommand(), 8));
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
    if (code != e_ConnectFailed || size < static_cast<int>(kConnectRetInfoSize))
        return projector->CallbackMessage(code, data, size);

    CONNECT_RETINFO info;
    std::memcpy(&info, data, sizeof info);
    ControllerLog(L"%ls. %ld. projectorID=%d, nCode=%d ", LOG_AT(kTRVClass), GetProjectorID(),
        static_cast<int>(info.nRetCode));
    if (info.nRetCode != -403 && GetRetryConnectingFlg()) {
        if (IsEnableToReconnect())
            return 0;
        info.nRetCode = kRetCodeConnectionLost;
        return projector->CallbackMessage(code, &info, size);
    }

    bool reconnectStarted = false;
    bool delayClose = false;
    switch (info.nRetCode) {
    case kRetCodeConnectionLost: {
        Capability* capability = projector->GetCapability();
        if (capability && capability->isSupportRetryConnection()) {
            ISessionProjectorManagerTRV* manager = GetProjectorManagerTRV10();
            if (manager && manager->IsConnecting())
                ControllerLog(L"%ls. %ld. projectorID=%d Network Error!!(Now Connect Sequence...)",
                    LOG_AT(kTRVClass), GetProjectorID());
            else
                reconnectStarted = SetRetryConnectingFlg();
        }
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

    if (reconnectStarted) {
        ControllerLog(L"%ls. %ld. projectorID=%d, Retry Connect Start. class=%p ", LOG_AT(kTRVClass),
            GetProjectorID(), static_cast<void*>(this));
        ISessionProjectorManagerTRV* manager = GetProjectorManagerTRV10();
        if (manager)
            manager->SetTRV10ConnectStatus(TRV10STATUS_RECONNECT_BEGIN);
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
    if (delayClose) {
        ControllerLog(L"%ls. %ld. Delay CloseVaskSocket projectorID=%d", LOG_AT(kTRVClass), GetProjectorID());
        const int result = projector->CallbackMessage(code, &info, size);
        CloseVaskSocket();
        SetConnectStatus(VaskClientStatus::Error);
        return result;
    }
    SetConnectStatus(VaskClientStatus::Error);
    return projector->CallbackMessage(code, &info, size);
}

bool CVaskProjectionClientTRV::CheckDisconnectTimeout()
{
    if (m_nDisconnectCommand.load() == 0 || !GetProjector())
        return false;
    if (!IsDisconnectTimeout())
        return false;
    m_nDisconnectCommand = 0;
    return true;
}

#include "Engine/common/CVaskProjectionClientTRV10.h"
#include "Engine/common/LogSite.h"

#include <cstring>
#include <new>
#include <vector>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CTool.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CUserInfoList.h"
#include "Engine/common/CVaskProjectionClientConnect.h"
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/Capability/CapabilityList.h"
#include "Engine/common/CDisplay.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ISessionDisplay.h"

// The start-session exchange of the multi-user generation: the connect, the
// 257 request, its time-out, the disconnect-reply time-out, the 288 reply of
// the random exchange and the values the data channels identify with.

namespace {

constexpr wchar_t kTRV10Class[] = L"CVaskProjectionClientTRV10";

// The encryption kind of 257 and of the pen-forwarding parameters.
uint32_t EncryptionKind(int type)
{
    switch (type) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

// UTF-8 of one code point; 0 for one that has none (surrogates, above the
// Unicode range).
int EncodeUtf8(uint32_t code, char out[4])
{
    if (code < 0x80) {
        out[0] = static_cast<char>(code);
        return 1;
    }
    if (code < 0x800) {
        out[0] = static_cast<char>(0xC0 | code >> 6);
        out[1] = static_cast<char>(0x80 | (code & 0x3F));
        return 2;
    }
    if (code >= 0xD800 && code <= 0xDFFF)
        return 0;
    if (code < 0x10000) {
        out[0] = static_cast<char>(0xE0 | code >> 12);
        out[1] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code & 0x3F));
        return 3;
    }
    if (code <= 0x10FFFF) {
        out[0] = static_cast<char>(0xF0 | code >> 18);
        out[1] = static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out[2] = static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out[3] = static_cast<char>(0x80 | (code & 0x3F));
        return 4;
    }
    return 0;
}

// The pen-forwarding device list of 257 for device indexes 0 to 2.
std::vector<VASK_FCN_DATA_FORMAT> FcnDeviceList(const Capability* capability, bool multiTouch)
{
    std::vector<VASK_FCN_DATA_FORMAT> devices;
    if (!capability)
        return devices;
    int touchEntries = 0;
    int penEntries = 0;
    for (unsigned char index = 0; index < 3; ++index) {
        if (!capability->isFCNDeviceSupport(index))
            continue;
        const uint32_t number = index + 1u;
        if (multiTouch) {
            if (capability->isFCNDeviceSupportTouch(index)) {
                if (touchEntries < 1) {
                    devices.push_back({number, 3});
                    ++touchEntries;
                }
            } else if (capability->isFCNDeviceSupportPen(index)) {
                if (penEntries < 2) {
                    devices.push_back({number, 1});
                    ++penEntries;
                }
            } else if (capability->isFCNDeviceSupportMouse(index)) {
                devices.push_back({number, 2});
            }
        } else if (capability->isFCNDeviceSupportMouse(index)) {
            devices.push_back({number, 2});
        }
    }
    return devices;
}

} // namespace

CVaskProjectionClientTRV10::CVaskProjectionClientTRV10()
{
    m_nRetryCountMax = kRetryCountMax;
    m_nKeepAliveMode = kKeepAliveMode;
    m_nRetryConnectTimeOut = kRetryConnectTimeOutMs;
}

CVaskProjectionClientTRV10::~CVaskProjectionClientTRV10()
{
    ControllerLog(L"%ls::~CVaskProjectionClientTRV10()", kTRV10Class);
}

ISessionProjectorManagerTRV10* CVaskProjectionClientTRV10::GetProjectorManagerTRV10()
{
    ISessionProjectorManager* manager = GetProjectorManager();
    return manager ? manager->GetProjectorManagerTRV10() : nullptr;
}

ISessionProjectorTRV10* CVaskProjectionClientTRV10::GetProjectorTRV10()
{
    ISessionProjector* projector = GetProjector();
    return projector ? projector->GetProjectorTRV10() : nullptr;
}

void CVaskProjectionClientTRV10::KeywordToRecordName(const wchar_t* keyword, char out[16])
{
    std::memset(out, 0, 16);
    if (!keyword)
        return;
    int used = 0;
    for (int i = 0; i < kKeywordLength && keyword[i] != 0; ++i) {
        char bytes[4];
        int count = EncodeUtf8(static_cast<uint32_t>(keyword[i]), bytes);
        if (count == 0) {
            bytes[0] = '?';
            count = 1;
        }
        if (used + count > 16)
            break; // cut before a character that does not fit whole
        std::memcpy(out + used, bytes, static_cast<size_t>(count));
        used += count;
    }
}

void CVaskProjectionClientTRV10::GetKeyword(wchar_t* out) const
{
    std::lock_guard lock(m_keywordMutex);
    std::memcpy(out, m_wszKeyword, sizeof m_wszKeyword);
}

// ---------------------------------------------------------------- connect

int CVaskProjectionClientTRV10::ConnectProjector(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                                 bool audio, int encryptType, unsigned char* key)
{
    return ConnectProjector(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientTRV10::ConnectProjector(ISessionDisplay* display, wchar_t* keyword,
                                                 CapabilityList* capabilities, bool audio, int encryptType,
                                                 unsigned char* key)
{
    ControllerLog(L"%ls::ConnectProjector(). %ld projectorID=%d", LOG_AT(kTRV10Class), GetProjectorID());
    m_pDisplay = display;
    {
        std::lock_guard lock(m_keywordMutex);
        std::memset(m_wszKeyword, 0, sizeof m_wszKeyword);
        if (keyword) {
            // A copy of at most 16 characters, never read past the terminator.
            for (int i = 0; i < kKeywordLength && keyword[i] != 0; ++i)
                m_wszKeyword[i] = keyword[i];
        }
    }
    m_pCapabilityList = capabilities;
    m_bSendAudio = audio;
    m_nEncryptType = encryptType;
    m_pSessionKey = key;
    for (auto& entry : m_nRetryTickCounts)
        entry = 0;
    m_bRetryConnection = false;
    // A new session asks for the projector logs again; a reconnect does not
    // come through here.
    m_bRequestProjectorLogSent = false;
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    const bool master = projector && projector->GetTRV10MasterPrj();
    SetConnectStatus(master ? VaskClientStatus::ReqConnect : VaskClientStatus::WaitMaster);
    return 0;
}

void CVaskProjectionClientTRV10::ReportConnectFailure(int retCode)
{
    CloseVaskSocket();
    SetConnectStatus(VaskClientStatus::Error);
    if (!GetProjector())
        return;
    CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectFailed, GetProjectorID(), 0, 0, 0);
    if (!GetRetryConnectingFlg()) {
        info.nRetCode = retCode;
        CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
        ISessionProjectorTRV10* projector = GetProjectorTRV10();
        ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
        if (projector && manager && projector->GetTRV10MasterPrj())
            manager->ConnectCancel();
    } else {
        info.nRetCode = kRetCodeConnectionLost;
        info.nRetCategory = kRetCategorySession;
        info.nRetCause = kRetCauseReceiveFailed;
        CallbackMessage(e_ConnectFailed, &info, static_cast<int>(kConnectRetInfoSize));
    }
}

int CVaskProjectionClientTRV10::ConnectProjectorTRV10()
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    int result = -10;
    if (record) {
        CIPAddress computer(record->m_cLocalIPAddr);
        CIPAddress destination(record->m_cProjectorIPAddr);
        result = ConnectTCP(computer, destination, kProjectorCommandPort);
    }
    ControllerLog(L"%ls::ConnectProjectorTRV10(). %ld nRet=%d", LOG_AT(kTRV10Class), result);
    if (result != 0 && !IsEnableToReconnect())
        ReportConnectFailure(kRetCodeConnectFailed);
    return result;
}

int CVaskProjectionClientTRV10::ChkConnectTCP()
{
    CVaskProjectionClientConnect* connect = GetVaskConnect();
    const int status = connect ? connect->GetConnectStatus() : -10;
    if (status < 0) {
        ControllerLog(L"%ls::ChkConnectTCP(). %ld status=%d", LOG_AT(kTRV10Class), status);
        if (!IsEnableToReconnect())
            ReportConnectFailure(kRetCodeConnectFailed);
    }
    return status;
}

int CVaskProjectionClientTRV10::SendVaskConnect()
{
    wchar_t keyword[kKeywordLength];
    GetKeyword(keyword);
    const int result = SendVaskConnect(m_pDisplay.load(), keyword, m_pCapabilityList.load(), m_bSendAudio.load(),
                                       m_nEncryptType.load(), m_pSessionKey.load());
    if (result != 0 && !IsEnableToReconnect())
        ReportConnectFailure(kRetCodeConnectFailed);
    return result;
}

int CVaskProjectionClientTRV10::SendVaskConnect(CDisplay* display, wchar_t* keyword, CapabilityList* capabilities,
                                                bool audio, int encryptType, unsigned char* key)
{
    return SendVaskConnect(static_cast<ISessionDisplay*>(display), keyword, capabilities, audio, encryptType, key);
}

int CVaskProjectionClientTRV10::SendVaskConnect(ISessionDisplay* display, wchar_t* keyword,
                                                CapabilityList* capabilities, bool audio, int encryptType,
                                                unsigned char* key)
{
    ControllerLog(L"%ls::SendVaskConnect(). %ld projectorID=%d", LOG_AT(kTRV10Class), GetProjectorID());
    m_bReqSendUpdateServerRandom = false;
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    ISessionProjectorManager* manager = GetProjectorManager();
    ISessionProjectorManagerTRV10* managerTRV10 = GetProjectorManagerTRV10();
    Capability* capability = projector ? projector->GetCapability() : nullptr;

    _REQCONNECT_PARAM parameter;
    const bool pauseResume = capability && capability->isSupportPauseAndResume();
    if (pauseResume)
        parameter.options |= VASK_CONNECT_OPTION_PAUSE_RESUME;
    if (audio) {
        parameter.options |= VASK_CONNECT_OPTION_AUDIO;
        parameter.audioOn = 1;
        if (capability && capability->isSupportAudioRAWEX()) {
            uint8_t code = 0;
            if (capability->isAudioRAWEX_Frequency44k())
                code = 6;
            else if (capability->isAudioRAWEX_Frequency22k())
                code = 3;
            parameter.audioFormat = static_cast<uint8_t>(code << 2 | (capability->isAudioRAWEX_Quantize16() ? 2 : 0) |
                                                         (capability->isAudioRAWEX_ChannelStereo() ? 1 : 0));
        } else if (projectorTRV10) {
            parameter.audioFormat = VaskAudioFormat(projectorTRV10->GetAudioRAW_Frequency(),
                                                    projectorTRV10->GetAudioRAW_Quantize() == 16,
                                                    projectorTRV10->GetAudioRAW_Channel() == 2);
        } else {
            parameter.audioFormat = VaskAudioFormat(0, false, false);
        }
    }
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (record && record->m_bPicConAuth)
        parameter.options |= VASK_CONNECT_OPTION_PIC_CON_AUTH;
    m_bSupportedServerControl = pauseResume;
    if (!projector || !projectorTRV10 || !record || !managerTRV10) {
        ControllerLog(L"%ls::SendVaskConnect(). %ld no projector", LOG_AT(kTRV10Class));
        return -1;
    }

    // Under counter mode the request carries the session encoder's public key
    // and signature; without a usable key there is nothing to send.
    VASK_PARAM_SECURERWD secure;
    if (encryptType == 3) {
        const char* publicKey = projectorTRV10->GetPublicKey();
        const unsigned char* signature = projectorTRV10->GetSignature();
        if (!publicKey || publicKey[0] == 0 || !signature) {
            ControllerLog(L"%ls::SendVaskConnect(). %ld no session key for counter mode", LOG_AT(kTRV10Class));
            return -3;
        }
        secure.publicKey.assign(publicKey, publicKey + std::strlen(publicKey));
        std::memcpy(secure.signature, signature, sizeof secure.signature);
    }

    // Requested picture size.
    const int displayWidth = display ? display->GetWidth() : 0;
    const int displayHeight = display ? display->GetHeight() : 0;
    const int displayDepth = display ? display->GetBpp() : 0;
    int width = 0;
    int height = 0;
    if (CTool::RequireMinimumSetting(m_nApplicationType, m_pPerformanceInfo.load())) {
        width = projectorTRV10->GetMinimumSettingImageWidth(1);
        height = projectorTRV10->GetMinimumSettingImageHeight(1);
    } else if (projectorTRV10->IsRequiredDynamicClientResolution()) {
        if (!projectorTRV10->GetClientResolutionSize(projectorTRV10->GetClientResolution(), &width, &height))
            width = height = 0;
    } else if (capabilities) {
        width = capabilities->getDataWidth(static_cast<unsigned short>(displayWidth));
        height = capabilities->getDataHeight(static_cast<unsigned short>(displayHeight));
    }
    record->m_nSettingImageWidth = static_cast<uint32_t>(width);
    record->m_nSettingImageHeight = static_cast<uint32_t>(height);

    parameter.encryption = encryptType != 0;
    parameter.encryptionType1 = encryptType == 1;
    parameter.encryptionType3 = encryptType == 3;
    // The session key travels only with the kinds that use it.
    parameter.value8 = (encryptType == 1 || encryptType == 3) ? key : nullptr;
    parameter.subnetMask = record->m_cLocalSubnetMask.GetAddrN32();
    parameter.routerAddress = record->m_cLocalGatewayAddr.GetAddrN32();
    parameter.mode = kKeepAliveMode;
    parameter.keepAliveMs = kKeepAliveIntervalMs;
    parameter.width = width;
    parameter.height = height;
    parameter.bitsPerPixel = capabilities ? capabilities->getDataBpp(static_cast<unsigned short>(displayDepth)) : 0;

    CIPAddress computer(record->m_cLocalIPAddr);
    CEasyCommand command(e_cmd_start_session, computer);
    command.AddCommand(&parameter);
    char name[16];
    KeywordToRecordName(keyword, name);
    CIPAddress projectorAddress(record->m_cProjectorIPAddr);
    command.AddRecord(record->m_ucUniqueInfo, name, projectorAddress);

    // Extension parameters in their order.
    if (CUserInfoList* users = managerTRV10->GetUserInfoList())
        command.AddExtParamUserID(*users);
    command.AddExtParamMirrorProjList(managerTRV10->GetProjectorInfoList());
    if (projectorTRV10->IsRequiredDynamicClientResolution()) {
        command.AddExtParamDynamicClientResolution();
        command.AddExtParamClientResolution(projectorTRV10->GetClientResolution());
        command.AddExtParamResolutionMultiUser(projectorTRV10->GetMultiClientResolution());
    }
    command.AddExtParamMaxUserNum(static_cast<uint32_t>(projectorTRV10->GetConnectMaxUserNum()));
    if (record->m_nMultiPCFunction & 4) {
        command.AddExtParamRWDVersion(static_cast<uint32_t>(projectorTRV10->GetRWDVersion()));
        if (projectorTRV10->GetTRV10MasterPrj()) {
            managerTRV10->ChkUserModeRequest();
            if (managerTRV10->GetUseConnectUserMode() == 1)
                command.AddExtParamRWDControlMode();
        }
    }
    if (projectorTRV10->IsAllowFCN()) {
        int protocol = 0, connType = 0, version = 0, port = 0;
        projectorTRV10->GetUseFCNInfo(&protocol, &connType, &version, &port);
        const std::vector<VASK_FCN_DATA_FORMAT> devices =
            FcnDeviceList(capability, projectorTRV10->GetUseFcvnMultiTouchFlg() != 0);
        command.AddExtParamFCNParameters(static_cast<uint32_t>(protocol), static_cast<uint32_t>(connType),
                                         static_cast<uint32_t>(version), static_cast<uint32_t>(port),
                                         EncryptionKind(encryptType), key, devices.empty() ? nullptr : devices.data(),
                                         static_cast<int>(devices.size()));
    }
    if (encryptType == 3)
        command.AddExtParamSecureRWDParams(secure);
    const bool dongle = manager && CTool::IsMartenMode(manager->GetConncectMode());
    if (dongle)
        command.AddExtParamTransmitterInfo(1);
    VASK_SERVER_OS_INFO os{};
    os.serverKind = dongle ? 4 : 2;
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    if (controller) {
        controller->GetAppVersionInfo(os.appVersion);
        os.appVersion[sizeof os.appVersion - 1] = 0;
    }
    command.AddExtParamServerOS(os);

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
    if (SendVaskConnectCommand() != 0)
        return -4;
    m_bPlayStateForced = true;
    return 0;
}

int CVaskProjectionClientTRV10::SendVaskConnectCommand()
{
    int result = 0;
    if (!m_pConnectCommandData)
        result = -1;
    else if (m_nConnectCommandDataSize < 1)
        result = -2;
    else if (!GetProjector())
        result = -3;
    else if (!SendTCP(m_pConnectCommandData, m_nConnectCommandDataSize))
        result = -4;
    if (result == 0) {
        SetConnectStatus(VaskClientStatus::Connecting);
        m_nLastCmdTime = static_cast<uint32_t>(CToolMac::GetTickCount());
    }
    ControllerLog(L"%ls::SendVaskConnectCommand(). %ld nRet=%d", LOG_AT(kTRV10Class), result);
    return result;
}

void CVaskProjectionClientTRV10::SetConnectTimeOut()
{
    ControllerLog(L"%ls::SetConnectTimeOut(). %ld projectorID=%d", LOG_AT(kTRV10Class), GetProjectorID());
    ReportConnectFailure(kRetCodeConnectTimeout);
}

int CVaskProjectionClientTRV10::SendUpdateServerRandomCommand(uint64_t value)
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    CIPAddress computer;
    if (record)
        computer = record->m_cLocalIPAddr;
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    CEasyCommand command(e_cmd_update_server_random, computer);
    command.AddCommand(nullptr);
    command.AddExtParamOctetString(bytes, sizeof bytes);
    int size = 0;
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0)
        return -1;
    std::vector<unsigned char> buffer;
    try {
        buffer.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc&) {
        return -2;
    }
    int written = size;
    if (!command.GetCreateCmdData(buffer.data(), &written))
        return -3;
    if (!SendTCP(buffer.data(), written))
        return -4;
    m_bReqSendUpdateServerRandom = false;
    ControllerLog(L"%ls::SendUpdateServerRandomCommand(). %ld sent", LOG_AT(kTRV10Class));
    return 0;
}

uint64_t CVaskProjectionClientTRV10::GetRC()
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    return projector ? projector->GetRC() : 0;
}

uint64_t CVaskProjectionClientTRV10::GetRS()
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    return projector ? projector->GetRS() : 0;
}

uint64_t CVaskProjectionClientTRV10::GetTK()
{
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    return projector ? projector->GetTK() : 0;
}

unsigned int CVaskProjectionClientTRV10::GetPconAuthUniqueID()
{
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    if (CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr) {
        if (CUserInfo* own = users->GetUserInfoMySelf())
            return own->UniqID;
    }
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    return record ? record->m_cLocalIPAddr.GetAddrN32() : 0;
}

bool CVaskProjectionClientTRV10::CheckDisconnectTimeout()
{
    const int pending = m_nDisconnectCommand.load();
    if (pending == 0 || !GetProjector())
        return false;
    if (!IsDisconnectTimeout())
        return false;
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    int reply = e_cmd_dropped_session;
    if (projector && projector->GetTRV10MasterPrj() && pending == static_cast<int>(e_cmd_terminate_session)) {
        CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
        const int configuration = users ? users->GetProjectionConfiguration() : 0;
        reply = (configuration == 1 || configuration == 4) ? e_cmd_terminated_session : e_cmd_reject_terminate_session;
    }
    ControllerLog(L"%ls::CheckDisconnectTimeout(). %ld pending=%d reply=%d", LOG_AT(kTRV10Class), pending, reply);
    if (manager)
        manager->AnalysisRecvDisconnectCmd(GetProjector(), reply, 1, 1);
    if (reply != static_cast<int>(e_cmd_reject_terminate_session))
        ProjectorCallback(e_ConnectFailed, 1, 1, reply == static_cast<int>(e_cmd_terminated_session));
    m_nDisconnectCommand = 0;
    return true;
}

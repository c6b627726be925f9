/*
 * Builds and sends the start-session request of the multi-user generation and handles what follows
 * it. ConnectProjector only keeps the arguments and sets the status, and the argument-less
 * SendVaskConnect later resends them through SendKeptConnectRequest. The full SendVaskConnect
 * fills the connect parameters and then appends the session, pen-forwarding, secure and server
 * extensions to one CEasyCommand in a fixed order. A send failure in the connect paths, or a
 * negative status from ChkConnectTCP, is reported only when IsEnableToReconnect refuses a
 * reconnect. The getters, SendUpdateServerRandomCommand and CheckDisconnectTimeout read the
 * projector and manager owners and return neutral values when those are missing.
 */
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
#include "Engine/common/Capability/Capability.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/ConnectRequestPicture.h"

// The start-session exchange of the multi-user generation: the connect, the
// 257 request, its time-out, the disconnect-reply time-out, the 288 reply of
// the random exchange and the values the data channels identify with.

namespace {

// Both the log lines and ClientClassName use this name.
constexpr wchar_t kTRV10Class[] = L"CVaskProjectionClientTRV10";

// The encryption kind of 257 and of the pen-forwarding parameters.
uint32_t EncryptionKind(int type)
{
    // Not an identity mapping: types 1 and 2 swap (1 gives 2, 2 gives 1), 3 stays 3, and any other
    // type, 0 included, gives 0.
    switch (type) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

// The pen-forwarding device list of 257 for device indexes 0 to 2.
std::vector<VASK_FCN_DATA_FORMAT> FcnDeviceList(const Capability* capability, bool multiTouch)
{
    std::vector<VASK_FCN_DATA_FORMAT> devices;
    // A null capability gives an empty list, which AddFcnExtension sends as a null pointer with a
    // count of 0.
    if (!capability)
        return devices;
    int touchEntries = 0;
    int penEntries = 0;
    // Entries are numbered index + 1, so from 1 to 3. Under multi-touch at most one touch entry
    // (kind 3) and two pen entries (kind 1) are added, with no limit on mouse entries (kind 2). A
    // touch device found after the touch limit is reached is skipped, not tried as pen or mouse.
    // Example: if indexes 0 and 1 both support touch, only {1, 3} is added. Without multi-touch
    // only mouse devices are listed.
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

// The retry count, keep-alive mode and retry time-out given to the base class drive its reconnect
// policy.
CVaskProjectionClientTRV10::CVaskProjectionClientTRV10()
    : CVaskProjectionClientNetwork({kRetryCountMax, kKeepAliveMode, kRetryConnectTimeOutMs})
{
}

CVaskProjectionClientTRV10::~CVaskProjectionClientTRV10()
{
    ControllerLog(L"%ls::~CVaskProjectionClientTRV10()", kTRV10Class);
}

const wchar_t* CVaskProjectionClientTRV10::ClientClassName() const
{
    return kTRV10Class;
}

// ---------------------------------------------------------------- connect

int CVaskProjectionClientTRV10::ConnectProjector(ISessionDisplay* display, wchar_t* keyword,
                                                 CapabilityList* capabilities, bool audio, int encryptType,
                                                 unsigned char* key)
{
    // The kept arguments are what the argument-less SendVaskConnect sends on each later attempt.
    KeepConnectArguments(display, keyword, capabilities, audio, encryptType, key);
    // A new session asks for the projector logs again; a reconnect does not
    // come through here.
    m_bRequestProjectorLogSent = false;
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    // A missing projector counts as not master, so the client waits for the master with status
    // WaitMaster.
    const bool master = projector && projector->GetTRV10MasterPrj();
    SetConnectStatus(master ? VaskClientStatus::ReqConnect : VaskClientStatus::WaitMaster);
    return 0;
}

void CVaskProjectionClientTRV10::AfterConnectFailureNotice()
{
    // Only a master projector cancels the manager's connect after a failure notice.
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    if (projector && manager && projector->GetTRV10MasterPrj())
        manager->ConnectCancel();
}

int CVaskProjectionClientTRV10::ConnectProjectorTRV10()
{
    // A failure is reported only when no reconnect is allowed; otherwise the result is just
    // returned and the reconnect policy takes over.
    const int result = ConnectControlChannel();
    ControllerLog(L"%ls::ConnectProjectorTRV10(). %ld nRet=%d", LOG_AT(kTRV10Class), result);
    if (result != 0 && !IsEnableToReconnect())
        ReportConnectFailure(kRetCodeConnectFailed);
    return result;
}

int CVaskProjectionClientTRV10::ChkConnectTCP()
{
    const int status = ControlConnectStatus();
    // Only a negative status is a failure; zero and positive values are passed back unchanged.
    if (status < 0) {
        ControllerLog(L"%ls::ChkConnectTCP(). %ld status=%d", LOG_AT(kTRV10Class), status);
        if (!IsEnableToReconnect())
            ReportConnectFailure(kRetCodeConnectFailed);
    }
    return status;
}

int CVaskProjectionClientTRV10::SendVaskConnect()
{
    // Resends the request built from the arguments kept by ConnectProjector, with the same failure
    // policy as ConnectProjectorTRV10.
    const int result = SendKeptConnectRequest();
    if (result != 0 && !IsEnableToReconnect())
        ReportConnectFailure(kRetCodeConnectFailed);
    return result;
}

int CVaskProjectionClientTRV10::SendVaskConnect(ISessionDisplay* display, wchar_t* keyword,
                                                CapabilityList* capabilities, bool audio, int encryptType,
                                                unsigned char* key)
{
    ControllerLog(L"%ls::SendVaskConnect(). %ld projectorID=%d", LOG_AT(kTRV10Class), GetProjectorID());
    // Clears any pending random-update send for the new request.
    m_bReqSendUpdateServerRandom = false;
    ISessionProjector* projector = GetProjector();
    ISessionProjectorTRV10* projectorTRV10 = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* managerTRV10 = GetProjectorManagerTRV10();
    Capability* capability = projector ? projector->GetCapability() : nullptr;
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;

    _REQCONNECT_PARAM parameter;
    // This runs before the owner check, so the options are set even on the -1 path. Audio off
    // gives format 0.
    SetConnectOptions(parameter, capability, record, audio, audio ? ConnectAudioFormat(capability) : 0);
    if (!projector || !projectorTRV10 || !record || !managerTRV10) {
        ControllerLog(L"%ls::SendVaskConnect(). %ld no projector", LOG_AT(kTRV10Class));
        return -1;
    }
    VASK_PARAM_SECURERWD secure;
    // With encryption type 3 and no usable key or signature, nothing is built and -3 is returned.
    if (encryptType == 3 && !GetSecureParameters(*projectorTRV10, secure))
        return -3;

    SetRequestedPicture(parameter, *record, projectorTRV10, RequiresMinimumPicture(),
                        projectorTRV10->IsRequiredDynamicClientResolution(), display, capabilities);
    SetConnectAddressing(parameter, *record, encryptType);
    parameter.encryptionType3 = encryptType == 3;
    // The session key travels only with the kinds that use it.
    parameter.value8 = (encryptType == 1 || encryptType == 3) ? key : nullptr;
    parameter.mode = kKeepAliveMode;
    parameter.keepAliveMs = kKeepAliveIntervalMs;

    // Extension parameters in their order.
    CEasyCommand command;
    StartConnectRequest(command, e_cmd_start_session, *record, parameter, keyword);
    AddSessionExtensions(command, *record, *projectorTRV10, *managerTRV10);
    AddFcnExtension(command, *projectorTRV10, capability, encryptType, key);
    if (encryptType == 3)
        command.AddExtParamSecureRWDParams(secure);
    AddServerExtensions(command);

    // The play state is forced only after a successful send.
    const int result = SendConnectRequest(command);
    if (result == 0)
        m_bPlayStateForced = true;
    return result;
}

uint8_t CVaskProjectionClientTRV10::ConnectAudioFormat(Capability* capability)
{
    // Without the RAWEX capability the raw format is taken from the TRV10 projector.
    if (!capability || !capability->isSupportAudioRAWEX())
        return RawAudioFormat(GetProjectorTRV10());
    uint8_t code = 0;
    // 44k wins when both rates are set; neither gives frequency code 0.
    if (capability->isAudioRAWEX_Frequency44k())
        code = 6;
    else if (capability->isAudioRAWEX_Frequency22k())
        code = 3;
    // Packs frequency code << 2, bit 1 for 16-bit and bit 0 for stereo. Example: 44k, 16-bit,
    // stereo gives 6 << 2 | 2 | 1 = 27; 22k, 8-bit, mono gives 12.
    return static_cast<uint8_t>(code << 2 | (capability->isAudioRAWEX_Quantize16() ? 2 : 0) |
                                (capability->isAudioRAWEX_ChannelStereo() ? 1 : 0));
}

// Under counter mode the request carries the session encoder's public key
// and signature; without a usable key there is nothing to send.
bool CVaskProjectionClientTRV10::GetSecureParameters(ISessionProjectorTRV10& projector, VASK_PARAM_SECURERWD& secure)
{
    const char* publicKey = projector.GetPublicKey();
    const unsigned char* signature = projector.GetSignature();
    if (!publicKey || publicKey[0] == 0 || !signature) {
        ControllerLog(L"%ls::SendVaskConnect(). %ld no session key for counter mode", LOG_AT(kTRV10Class));
        return false;
    }
    // The key is copied without its terminator, and sizeof secure.signature bytes are read from
    // the signature pointer, so the signature must be at least that long.
    secure.publicKey.assign(publicKey, publicKey + std::strlen(publicKey));
    std::memcpy(secure.signature, signature, sizeof secure.signature);
    return true;
}

void CVaskProjectionClientTRV10::AddSessionExtensions(CEasyCommand& command, const _CProjectorInfo& record,
                                                      ISessionProjectorTRV10& projector,
                                                      ISessionProjectorManagerTRV10& manager)
{
    // The user-ID extension is left out when the manager has no user list.
    if (CUserInfoList* users = manager.GetUserInfoList())
        command.AddExtParamUserID(*users);
    command.AddExtParamMirrorProjList(manager.GetProjectorInfoList());
    if (projector.IsRequiredDynamicClientResolution()) {
        command.AddExtParamDynamicClientResolution();
        command.AddExtParamClientResolution(projector.GetClientResolution());
        command.AddExtParamResolutionMultiUser(projector.GetMultiClientResolution());
    }
    command.AddExtParamMaxUserNum(static_cast<uint32_t>(projector.GetConnectMaxUserNum()));
    // Bit value 4 of the multi-PC function word gates the RWD version. For a master,
    // ChkUserModeRequest is called before the user mode is read, and the control-mode extension
    // goes out only when that mode is 1.
    if (record.m_nMultiPCFunction & 4) {
        command.AddExtParamRWDVersion(static_cast<uint32_t>(projector.GetRWDVersion()));
        if (projector.GetTRV10MasterPrj()) {
            manager.ChkUserModeRequest();
            if (manager.GetUseConnectUserMode() == 1)
                command.AddExtParamRWDControlMode();
        }
    }
}

void CVaskProjectionClientTRV10::AddFcnExtension(CEasyCommand& command, ISessionProjectorTRV10& projector,
                                                 Capability* capability, int encryptType, unsigned char* key)
{
    // Nothing is appended when pen forwarding is not allowed.
    if (!projector.IsAllowFCN())
        return;
    int protocol = 0, connType = 0, version = 0, port = 0;
    projector.GetUseFCNInfo(&protocol, &connType, &version, &port);
    const std::vector<VASK_FCN_DATA_FORMAT> devices =
        FcnDeviceList(capability, projector.GetUseFcvnMultiTouchFlg() != 0);
    command.AddExtParamFCNParameters(static_cast<uint32_t>(protocol), static_cast<uint32_t>(connType),
                                     static_cast<uint32_t>(version), static_cast<uint32_t>(port),
                                     EncryptionKind(encryptType), key, devices.empty() ? nullptr : devices.data(),
                                     static_cast<int>(devices.size()));
}

// The transmitter flag of a dongle and the server's kind and version.
void CVaskProjectionClientTRV10::AddServerExtensions(CEasyCommand& command)
{
    ISessionProjectorManager* manager = GetProjectorManager();
    // A missing manager counts as no dongle, so server kind 2 is sent without the transmitter
    // flag.
    const bool dongle = manager && CTool::IsMartenMode(manager->GetConncectMode());
    if (dongle)
        command.AddExtParamTransmitterInfo(1);
    VASK_SERVER_OS_INFO os{};
    os.serverKind = dongle ? 4 : 2;
    ISessionController* controller = manager ? manager->GetProjectionController() : nullptr;
    if (controller) {
        controller->GetAppVersionInfo(os.appVersion);
        // Forces a terminator in the last byte even if the controller filled the whole buffer.
        os.appVersion[sizeof os.appVersion - 1] = 0;
    }
    command.AddExtParamServerOS(os);
}

int CVaskProjectionClientTRV10::SendVaskConnectCommand()
{
    int result = 0;
    // Checked in order: no data -1, empty size -2, no projector -3, failed TCP send -4. The reply
    // wait starts only on 0, and each outcome is logged.
    if (!m_pConnectCommandData)
        result = -1;
    else if (m_nConnectCommandDataSize < 1)
        result = -2;
    else if (!GetProjector())
        result = -3;
    else if (!SendTCP(m_pConnectCommandData, m_nConnectCommandDataSize))
        result = -4;
    if (result == 0)
        StartConnectReplyWait();
    ControllerLog(L"%ls::SendVaskConnectCommand(). %ld nRet=%d", LOG_AT(kTRV10Class), result);
    return result;
}

int CVaskProjectionClientTRV10::SendUpdateServerRandomCommand(uint64_t value)
{
    ISessionProjector* projector = GetProjector();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    CIPAddress computer;
    if (record)
        computer = record->m_cLocalIPAddr;
    uint8_t bytes[8];
    // Least-significant byte first: value 0x0102 gives bytes 02 01 00 00 00 00 00 00.
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    CEasyCommand command(e_cmd_update_server_random, computer);
    command.AddCommand(nullptr);
    command.AddExtParamOctetString(bytes, sizeof bytes);
    int size = 0;
    // The first call with a null buffer only asks for the size; the second fills the buffer.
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
    // The pending flag is cleared only after a successful send, so every failure path leaves it as
    // it was.
    m_bReqSendUpdateServerRandom = false;
    ControllerLog(L"%ls::SendUpdateServerRandomCommand(). %ld sent", LOG_AT(kTRV10Class));
    return 0;
}

// Each of the three exchange values is 0 when the TRV10 projector is missing.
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
    // The own user's unique ID comes first, then the local IPv4 address as 32 bits, and 0 when
    // neither is found.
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
    // The pending command is read once, so every check below sees the same value.
    const int pending = m_nDisconnectCommand.load();
    if (!IsDisconnectReplyOverdue(pending))
        return false;
    ISessionProjectorTRV10* projector = GetProjectorTRV10();
    ISessionProjectorManagerTRV10* manager = GetProjectorManagerTRV10();
    int reply = e_cmd_dropped_session;
    // Only a master with a pending terminate consults the projection configuration: 1 or 4 gives
    // terminated, anything else gives reject. All other cases reply dropped.
    if (projector && projector->GetTRV10MasterPrj() && pending == static_cast<int>(e_cmd_terminate_session)) {
        CUserInfoList* users = manager ? manager->GetUserInfoList() : nullptr;
        const int configuration = users ? users->GetProjectionConfiguration() : 0;
        reply = (configuration == 1 || configuration == 4) ? e_cmd_terminated_session : e_cmd_reject_terminate_session;
    }
    ControllerLog(L"%ls::CheckDisconnectTimeout(). %ld pending=%d reply=%d", LOG_AT(kTRV10Class), pending, reply);
    if (manager)
        manager->AnalysisRecvDisconnectCmd(GetProjector(), reply, 1, 1);
    // A rejected terminate raises no callback. Dropped and terminated both report e_ConnectFailed,
    // with the terminated flag true only for terminated.
    if (reply != static_cast<int>(e_cmd_reject_terminate_session))
        ProjectorCallback(e_ConnectFailed, 1, 1, reply == static_cast<int>(e_cmd_terminated_session));
    // Clearing the pending command makes a later call return false until a new disconnect command
    // is set.
    m_nDisconnectCommand = 0;
    return true;
}

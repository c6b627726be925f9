// The session commands both generations share: the senders, the two
// time-outs the server threads check, projector control through XCM/QR.net,
// the command datagrams that arrive by UDP, and the common message analysis.
#include <algorithm>
#include "Engine/common/ProjectorNegotiationStates.h"
#include "Engine/common/LogSite.h"
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "Engine/common/CEasyCommand.h"
#include "Engine/common/CKeepAlive.h"
#include "Engine/common/CommandTable.h"
#include "Engine/common/CLogManager.h"
#include "Engine/common/CProjectorManagerTRV10Rules.h"
#include "Engine/common/CModeratorPasswordConverter.h"
#include "Engine/Mac/CommonMac_Foundation/CToolMac.h"
#include "Engine/common/CVaskProjectionClientNetwork.h"
#include "Engine/common/CXcmQrNet.h"
#include "Engine/common/ChannelLog.h"
#include "Engine/common/TRVEngineNmCallbackCommand.h"
#include "Engine/common/TickStamp.h"

namespace {

// Each sender and analyser passes one of these names to LOG_AT, so every log line names the method
// that wrote it.
constexpr wchar_t kDisconnect[] = L"CVaskProjectionClientNetwork::SendVaskDisconnect()";
constexpr wchar_t kVSFControl[] = L"CVaskProjectionClientNetwork::SendVSFControl()";
constexpr wchar_t kReqMovie[] = L"CVaskProjectionClientNetwork::SendReqMovie()";
constexpr wchar_t kUpdateResolution[] = L"CVaskProjectionClientNetwork::SendUpdateClientResolution()";
constexpr wchar_t kGetResolution[] = L"CVaskProjectionClientNetwork::SendGetClientResolution()";
constexpr wchar_t kStartFwdPen[] = L"CVaskProjectionClientNetwork::StartFwdPenData()";
constexpr wchar_t kSendStartFwdPen[] = L"CVaskProjectionClientNetwork::SendStartFwdPenData()";
constexpr wchar_t kStartFwFCN[] = L"CVaskProjectionClientNetwork::StartFwFCN()";
constexpr wchar_t kCheckStatus[] = L"CVaskProjectionClientNetwork::CheckVASKStatus()";
constexpr wchar_t kXCMQR[] = L"CVaskProjectionClientNetwork::SendXCMQRCommand()";
constexpr wchar_t kProjectorCommand[] = L"CVaskProjectionClientNetwork::SendProjectorCommand()";
constexpr wchar_t kNotify[] = L"CVaskProjectionClientNetwork::NotifyMessage()";
constexpr wchar_t kClientResolution[] = L"CVaskProjectionClientNetwork::AnalyzeClientResolution()";
constexpr wchar_t kReconnectMovie[] = L"CVaskProjectionClientNetwork::CallbackReconnectMovieSending()";
constexpr wchar_t kAnalyze[] = L"CVaskProjectionClientNetwork::AnalyzeVaskData()";

// Result codes posted with e_ConnectFailed through PostConnectNotice. AnalyzeConnectReply also
// returns kRetCodeNoFCNParams to its caller. Only a disconnect order with category 3 and cause 4
// gets kRetCodeDisconnectOrderSleep.
constexpr int kRetCodeNoFCNParams = -401;
constexpr int kRetCodeKeywordRefused = -402;
constexpr int kRetCodeDisconnectOrder = -403;
constexpr int kRetCodeConnectRefused = -404;
constexpr int kRetCodeDisconnectOrderSleep = -405;
// Width of the name field in the connect reply. The copy buffer holds one more zero byte, so the
// logged name always ends even when all 32 bytes are used.
constexpr int kProjectorNameSize = 32;
// Bytes of the command block from byte 5 on: the most ids message 27 holds.
constexpr int kMaxResolutionIds = static_cast<int>(kVaskCommandSize) - 5;

// Block byte N of a command block (the 48-byte block counts its first four
// bytes as bytes 0 to 3).
const uint8_t* Block(CEasyCommand& command)
{
    // The block is read as raw bytes, and BlockInt and BlockU16 lift the multi-byte fields out of
    // it.
    return reinterpret_cast<const uint8_t*>(command.GetVaskCommand());
}

// Copies four bytes starting at offset, so the offset need not be aligned, and the bytes keep host
// order. BlockInt(block, 4) reads bytes 4 to 7.
int32_t BlockInt(const uint8_t* block, int offset)
{
    int32_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// Same as BlockInt for two bytes. AnalyzeMovieState reads bytes 6 and 7 with it.
uint16_t BlockU16(const uint8_t* block, int offset)
{
    uint16_t value = 0;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

// A message whose command block the analysis reads came without one: the
// analysis logs it and gives kMissingBlock.
constexpr int kMissingBlock = -2;
// A header length of zero counts as no command block. Each analyser that reads the block calls
// this first and returns kMissingBlock before Block() is touched.
bool LacksBlock(CEasyCommand& command)
{
    if (command.GetVaskHeader()->length != 0)
        return false;
    ControllerLog(L"%ls. %ld", LOG_AT(kAnalyze));
    return true;
}

} // namespace

// ---------------------------------------------------------------- senders

template <typename Fill>
int CVaskProjectionClientNetwork::SendCommonCommand(const wchar_t* function, uint32_t id, bool strict, Fill fill)
{
    // With no projector or no record, the sender returns -5 before it logs or sends anything. Each
    // sender adds its own parameters through fill, which runs after the header and before the size
    // query.
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (!record)
        return -5;
    CIPAddress computer(record->m_cLocalIPAddr);
    CEasyCommand command;
    command.MakeHeader(id, computer);
    fill(command, *record);

    // This first call passes no buffer and only asks for the size, and the second call fills the
    // buffer. The strict flag picks the codes: strict gives -1 for a zero size and returns
    // SendVaskData's own result, while non-strict gives -3 and turns any non-zero send result into
    // -4.
    int size = 0;
    command.GetCreateCmdData(nullptr, &size);
    if (size <= 0) {
        const int result = strict ? -1 : -3;
        ControllerLog(L"%ls. %ld GetCreateCmdData(). nRet=%d", LOG_AT(function), result);
        return result;
    }
    // The nothrow form makes an allocation failure give -2 instead of an exception, and unique_ptr
    // frees the buffer on every return path.
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[static_cast<size_t>(size)]);
    if (!buffer) {
        ControllerLog(L"%ls. %ld !pszBuff. nRet=%d", LOG_AT(function), -2);
        return -2;
    }
    if (!command.GetCreateCmdData(buffer.get(), &size)) {
        ControllerLog(L"%ls. %ld GetCreateCmdData(). nRet=%d", LOG_AT(function), -3);
        return -3;
    }
    // Strict callers (disconnect and pen forwarding) get SendVaskData's value unchanged, so they
    // can tell a partial send from other errors.
    const int sent = SendVaskData(buffer.get(), size);
    if (strict)
        return sent;
    if (sent != 0) {
        ControllerLog(L"%ls. %ld SendVaskConnectCommand(). nRet=%d", LOG_AT(function), -4);
        return -4;
    }
    return 0;
}

int CVaskProjectionClientNetwork::SendVaskDisconnect()
{
    ControllerLog(L"%ls. %ld", LOG_AT(kDisconnect));
    // A disconnect carries no parameters, so fill adds nothing to the header.
    const int result = SendCommonCommand(kDisconnect, e_cmd_disconnect, true, [](CEasyCommand&, _CProjectorInfo&) {});
    // Without a projector nothing went out, so the disconnect is not marked pending and
    // IsDisconnectTimeout stays quiet.
    if (result == -5)
        return result;
    // Pending whatever the send gave: the server closes the session when
    // the projector does not answer in time, and at its next turn when the
    // request did not go out whole, since then no answer can come.
    // The stamp before the mark: a server that sees the mark finds the stamp.
    m_bDisconnectUnsent = false;
    m_nDisconnectCommand = e_cmd_disconnect;
    m_ullDisconnectSendTime = TickStamp(CToolMac::GetTickCount());
    // A non-zero result marks the request unsent. With 0 the flag stays false, and only the
    // time-out in IsDisconnectTimeout ends the wait.
    if (result != 0)
        m_bDisconnectUnsent = true;
    return result;
}

int CVaskProjectionClientNetwork::SendVSFControl(int mode, int value)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kVSFControl));
    // Mode 0 also sends this computer's address, kMoviePort and value. Any other mode sets only
    // the control field.
    return SendCommonCommand(kVSFControl, e_cmd_vsf_control, false, [&](CEasyCommand& command, _CProjectorInfo& record) {
        _REQVSFCONTROL_PARAM parameter;
        parameter.control = mode;
        if (mode == 0) {
            parameter.pcAddress = record.m_cLocalIPAddr.GetAddrN32();
            parameter.port = kMoviePort;
            parameter.value = value;
        }
        command.AddCommand(&parameter);
    });
}

int CVaskProjectionClientNetwork::SendReqMovie(int mode)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kReqMovie));
    return SendCommonCommand(kReqMovie, e_cmd_req_movie, false, [&](CEasyCommand& command, _CProjectorInfo& record) {
        _REQMOVIE_PARAM parameter;
        parameter.pcAddress = record.m_cLocalIPAddr.GetAddrN32();
        parameter.port = kMoviePort;
        // Any mode other than 1 goes out as 0. For example, mode 2 is sent as 0.
        parameter.mode = mode == 1 ? 1 : 0;
        command.AddCommand(&parameter);
    });
}

int CVaskProjectionClientNetwork::SendUpdateClientResolution(unsigned char id)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kUpdateResolution));
    return SendCommonCommand(kUpdateResolution, e_cmd_update_client_resolution, false,
                             [&](CEasyCommand& command, _CProjectorInfo&) {
                                 UPDATE_CLIENT_RESOLUTION_PARAM parameter;
                                 // The resolution id goes out as a single byte, so the caller's id
                                 // must fit in 0 to 255.
                                 parameter.resolutionId = id;
                                 command.AddCommand(&parameter);
                             });
}

int CVaskProjectionClientNetwork::SendGetClientResolution(bool list)
{
    ControllerLog(L"%ls. %ld bListFlag=%d", LOG_AT(kGetResolution), list ? 1 : 0);
    // The flag only picks the command id, and neither request carries parameters.
    return SendCommonCommand(kGetResolution, list ? e_cmd_get_client_resolution_list : e_cmd_get_client_resolution,
                             false, [](CEasyCommand&, _CProjectorInfo&) {});
}

int CVaskProjectionClientNetwork::StartFwdPenData(int kind, unsigned char* parameter)
{
    // With no socket (-1), or while the manager is disconnecting, nothing is sent and 0 is
    // returned. Callers cannot tell this skip from a sent request.
    if (m_nVaskSocket.load() == -1)
        return 0;
    ISessionProjectorManager* manager = m_pProjectorManager.load();
    if (manager && manager->IsDisconnecting()) {
        ControllerLog(L"%ls. %ld NowDisconnecting...", LOG_AT(kStartFwdPen));
        return 0;
    }
    return SendStartFwdPenData(kind, parameter);
}

int CVaskProjectionClientNetwork::SendStartFwdPenData(int kind, unsigned char* parameter)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kSendStartFwdPen));
    // Loaded here so that fill can read the projector's FCN values.
    ISessionProjector* projector = m_pProjector.load();
    const int result = SendCommonCommand(
        kSendStartFwdPen, e_cmd_start_fwd_pen_data, true, [&](CEasyCommand& command, _CProjectorInfo& record) {
            _START_FWD_PEND_DATA_PARAM block;
            command.AddCommand(&block);
            // The record goes out with an all-zero 16-byte name.
            const char name[16] = {};
            CIPAddress target(record.m_cProjectorIPAddr);
            command.AddRecord(record.m_ucUniqueInfo, name, target);
            // The caller's kind is remapped for the wire: 1 becomes 2, 2 becomes 1, 3 stays 3, and
            // any other value becomes 0.
            const uint32_t mapped = kind == 1 ? 2 : kind == 2 ? 1 : kind == 3 ? 3 : 0;
            int values[4] = {};
            // The projector's four FCN values go out as extended parameters, together with the
            // mapped kind and the caller's parameter bytes.
            projector->GetUseFCNInfo(&values[0], &values[1], &values[2], &values[3]);
            command.AddExtParamFCNParameters(static_cast<uint32_t>(values[0]), static_cast<uint32_t>(values[1]),
                                             static_cast<uint32_t>(values[2]), static_cast<uint32_t>(values[3]),
                                             mapped, parameter, nullptr, 0);
        });
    // The stamp is set only after a full send. CheckVASKStatus fails the connection if neither an
    // acceptance nor the second disconnect order clears it within kStartFwdPenDataTimeoutMs.
    if (result == 0)
        m_ullStartFwdPenDataTime = TickStamp(CToolMac::GetTickCount());
    return result;
}

int CVaskProjectionClientNetwork::StartFwFCN()
{
    ControllerLog(L"%ls. %ld - START", LOG_AT(kStartFwFCN));
    // Each missing piece has its own code: -1 for the record, -2 for the manager, -3 for the
    // translater. Failures of InitFCN and StartFCN are logged with their own codes and returned as
    // -4 and -5.
    ISessionProjector* projector = m_pProjector.load();
    _CProjectorInfo* record = projector ? projector->GetProjectorInfo() : nullptr;
    if (!record) {
        ControllerLog(L"%ls. %ld GetProjectorInfo() : NULL", LOG_AT(kStartFwFCN));
        return -1;
    }
    ISessionProjectorManager* manager = projector->GetProjectorManager();
    if (!manager) {
        ControllerLog(L"%ls. %ld GetProjectorManager() : NULL", LOG_AT(kStartFwFCN));
        return -2;
    }
    IFCNTranslater* translater = manager->GetFCNTranslater();
    if (!translater) {
        ControllerLog(L"%ls. %ld GetFCNTranslater() : NULL", LOG_AT(kStartFwFCN));
        return -3;
    }
    CIPAddress computer(record->m_cLocalIPAddr);
    CIPAddress target(record->m_cProjectorIPAddr);
    // FCN is set up toward the projector's address on kPconPort. The identifier flag comes from
    // bit 0x08 of byte 38 in the connect reply.
    int result = projector->InitFCN(record->m_ProjectorID, computer, target, kPconPort, translater,
                                    m_bPconIdentifier.load(), GetPconAuthUniqueID());
    if (result != 0) {
        ControllerLog(L"%ls. %ld InitFCN nRet=%d", LOG_AT(kStartFwFCN), result);
        return -4;
    }
    result = projector->StartFCN();
    if (result != 0) {
        ControllerLog(L"%ls. %ld StartFCN nRet=%d", LOG_AT(kStartFwFCN), result);
        return -5;
    }
    ControllerLog(L"%ls. %ld - END", LOG_AT(kStartFwFCN));
    return 0;
}

// ---------------------------------------------------------------- time-outs

void CVaskProjectionClientNetwork::CheckVASKStatus()
{
    // A zero stamp means no forwarding request is waiting. An elapsed time exactly equal to the
    // time-out still counts as in time.
    uint64_t started = m_ullStartFwdPenDataTime.load();
    if (started == 0 || TicksSince(started, CToolMac::GetTickCount()) <= kStartFwdPenDataTimeoutMs)
        return;
    // Once: only the thread that clears the stamp reports.
    if (!m_ullStartFwdPenDataTime.compare_exchange_strong(started, 0))
        return;
    ControllerLog(L"%ls. %ld StartFwdPenData Timeout!! ", LOG_AT(kCheckStatus));
    // The connection-lost code is posted, so the session ends as a failed connect.
    PostConnectNotice(e_ConnectFailed, kRetCodeConnectionLost, 0, 0);
}

bool CVaskProjectionClientNetwork::IsDisconnectTimeout()
{
    // The same pattern as CheckVASKStatus. It returns true once per disconnect, to the first
    // caller that sees the time-out pass. The swap to 0 makes later calls return false until
    // SendVaskDisconnect stamps again.
    uint64_t sent = m_ullDisconnectSendTime.load();
    if (sent == 0 || TicksSince(sent, CToolMac::GetTickCount()) <= kDisconnectTimeoutMs)
        return false;
    return m_ullDisconnectSendTime.compare_exchange_strong(sent, 0);
}

// ---------------------------------------------------------------- projector control

int CVaskProjectionClientNetwork::SendXCMQRCommand(int number)
{
    ControllerLog(L"%ls. %ld projectorID=%d nXCMQRCommandType=%d", LOG_AT(kXCMQR), GetProjectorID(),
        number);
    ISessionProjector* projector = m_pProjector.load();
    if (!projector)
        return -2;
    // Numbers 0 to 7 choose among the eight sends in the switch, with 7 reaching the default QR
    // display. Any other number returns -5 after logging.
    if (number < 0 || number > 7)
        return -5;
    // Each call uses a new CXcmQrNet that carries only the projector record.
    CXcmQrNet xcm;
    xcm.SetProjectorInfo(projector->GetProjectorInfo());
    switch (number) {
    case 0: return xcm.SendAVMute();
    case 1: return xcm.SendSourceVideo();
    case 2: return xcm.SendSourcePC();
    case 3: return xcm.SendSourceLAN();
    case 4: return xcm.SendVolUp();
    case 5: return xcm.SendVolDown();
    case 6: return xcm.SendFreeze();
    default: return xcm.SendDispQRCode();
    }
}

int CVaskProjectionClientNetwork::SendProjectorCommand(int kind, void* text, int length)
{
    // The text need not be terminated: at most `length` bytes of it are used.
    std::string command;
    // Null text is passed on as null. A length of 0 or less reads the text up to its terminator.
    // For example, "ABC" with length 2 sends "AB".
    if (text)
        command.assign(static_cast<const char*>(text),
                       length > 0 ? strnlen(static_cast<const char*>(text), static_cast<size_t>(length))
                                  : std::strlen(static_cast<const char*>(text)));
    ControllerLog(L"%ls. %ld projectorID=%d nCommandType=%d, command=%s, nCommandSize=%d",
        LOG_AT(kProjectorCommand), GetProjectorID(), kind, command.c_str(), length);
    ISessionProjector* projector = m_pProjector.load();
    if (!projector)
        return -2;
    // Only kind 0 is handled. Any other kind is logged and returns -5.
    if (kind != 0)
        return -5;
    CXcmQrNet xcm;
    xcm.SetProjectorInfo(projector->GetProjectorInfo());
    return xcm.SendXCMQRCommande(text ? command.c_str() : nullptr);
}

// ---------------------------------------------------------------- datagrams

int CVaskProjectionClientNetwork::NotifyMessage(int code, void* data, int size)
{
    // Null data gives -2 before the code is checked. Other codes are ignored and return 0. A
    // record shorter than the struct gives -2.
    if (!data)
        return -2;
    if (code != kNotifyCommandCode)
        return 0;
    if (size < static_cast<int>(sizeof(_TRVENGINE_NMCALLBACK_COMMAND)))
        return -2;
    auto* record = static_cast<_TRVENGINE_NMCALLBACK_COMMAND*>(data);
    // Only the session's projector may speak for it.
    CIPAddress projector(GetProjectorIPAddress());
    // A datagram from any other address returns 0, so the caller sees it as handled.
    if (!projector.Equals(record->sender, false)) {
        ControllerLog(L"%ls. %ld. nCode=%d from another address, ignored", LOG_AT(kNotify), code);
        return 0;
    }
    ControllerLog(L"%ls. %ld. nCode=%d ", LOG_AT(kNotify), code);
    // The record's data and its own length field go to AnalyzeVaskData, which parses them like any
    // received command.
    return AnalyzeVaskData(const_cast<unsigned char*>(record->data), record->length, true);
}

int CVaskProjectionClientNetwork::AnalyzeClientResolution(CEasyCommand* command)
{
    ISessionProjector* projector = m_pProjector.load();
    if (!command || !projector)
        return -1;
    ControllerLog(L"%ls. %ld", LOG_AT(kClientResolution));
    // Nothing changes unless the projector requires a dynamic client resolution. Then a reply
    // without the extended parameter marks the resolution rejected, and otherwise its id is
    // stored. Both cases return 0. Only a null command or a missing projector gives -1.
    if (projector->IsRequiredDynamicClientResolution()) {
        uint8_t id = 0;
        if (!command->GetExtParamClientResolution(&id)) {
            projector->SetClientResolutionStatus(ClientResolutionStatus::kRejected);
            ControllerLog(L"%ls. %ld Reject ClientResoloution.", LOG_AT(kClientResolution));
        } else {
            projector->SetClientResolution(id);
            ControllerLog(L"%ls. %ld Accept ClientResoloution.(%d)", LOG_AT(kClientResolution),
                static_cast<int>(id));
        }
    }
    return 0;
}

void CVaskProjectionClientNetwork::CallbackReconnectMovieSending()
{
    ISessionProjector* projector = m_pProjector.load();
    if (!projector)
        return;
    ControllerLog(L"%ls. %ld.", LOG_AT(kReconnectMovie));
    // The layout matches PostShortNotice's, but the notice goes to the projector's CallbackMessage
    // instead of this object's.
    VASK_SHORT_NOTICE notice{kShortNoticeSize, 1, static_cast<uint32_t>(GetProjectorID()), 0};
    projector->CallbackMessage(e_MovieSendingStatus, &notice, static_cast<int>(kShortNoticeSize));
}

// ---------------------------------------------------------------- analysis

void CVaskProjectionClientNetwork::PostShortNotice(int code, uint32_t kind, uint32_t value)
{
    // The notice holds its size, the caller's kind, the projector id and the value, and goes to
    // this object's CallbackMessage.
    VASK_SHORT_NOTICE notice{kShortNoticeSize, kind, static_cast<uint32_t>(GetProjectorID()), value};
    CallbackMessage(code, &notice, static_cast<int>(kShortNoticeSize));
}

void CVaskProjectionClientNetwork::ApplyFCNParams(CEasyCommand& command)
{
    // Nothing happens without the FCN extended parameter or a projector. The five unsigned fields
    // are handed over as ints.
    if (VASK_FCN_PARAMS* fcn = command.GetExtParamFCNParams())
        if (ISessionProjector* projector = m_pProjector.load())
            projector->SetUseFCNInfo(static_cast<int>(fcn->protocol), static_cast<int>(fcn->connType),
                                     static_cast<int>(fcn->version), static_cast<int>(fcn->port),
                                     static_cast<int>(fcn->numOfDevice));
}

int CVaskProjectionClientNetwork::AnalyzeConnectReply(CEasyCommand& command)
{
    // A reply outside a connect is not taken, with or without its block.
    if (GetConnectStatus() != VaskClientStatus::Connecting)
        return 0;
    // The block check comes after the status check. A connect reply without its block returns -2
    // and leaves the session in Connecting.
    if (LacksBlock(command))
        return kMissingBlock;
    ISessionProjector* projector = m_pProjector.load();
    // With FCN allowed, a reply lacking FCN parameters fails the connect: -401 is both posted and
    // returned.
    if (projector && projector->IsAllowFCN()) {
        if (!command.GetExtParamFCNParams()) {
            PostConnectNotice(e_ConnectFailed, kRetCodeNoFCNParams, 0, 0);
            return kRetCodeNoFCNParams;
        }
        ApplyFCNParams(command);
    }
    const uint8_t* block = Block(command);
    // The name field is bytes 4 to 35 and need not be terminated.
    char name[kProjectorNameSize + 1] = {};
    std::memcpy(name, block + 4, kProjectorNameSize);
    ControllerLog(L"%ls. %ld projName=%s projState=%d KeepAliveMode=%d ", LOG_AT(kAnalyze), name,
        static_cast<int>(block[36]), static_cast<int>(block[37]));
    // Byte 37 is the keep-alive mode. Bit 0x08 of byte 38 is the identifier flag that StartPCon
    // and StartFwFCN use; for example, byte 38 = 0x0C gives true.
    m_nKeepAliveMode = block[37];
    m_bPconIdentifier = (block[38] & 0x08) != 0;

    // The PIN is decoded only when data is present and at least one converter block long. A failed
    // decode is only logged, and the connect goes on. The digits buffer is zeroed on both paths.
    if (VASK_SHARED_PIN_CODE* pin = command.GetExtParamSharedPinCode()) {
        CModeratorPasswordConverter converter;
        bool authenticated = false;
        unsigned char digits[CModeratorPasswordConverter::kBlockSize] = {};
        unsigned int length = 0;
        const bool decoded = pin->data && pin->length >= static_cast<uint32_t>(CModeratorPasswordConverter::kBlockSize) &&
                             converter.GetModeratorPassword(pin->data, &authenticated, digits, &length);
        if (decoded) {
            if (projector)
                projector->SetSharedWBPinCode(length, digits);
        } else if (g_pPrjControllerLog) {
            g_pPrjControllerLog->outA("failed to GetModeratorPassword() for a shared WB PIN code.");
        }
        std::memset(digits, 0, sizeof digits);
    }

    // The status becomes Connected before keep-alive and PCon start. If either fails, its code is
    // returned, the status stays Connected and no success notice is posted.
    SteerSessionStatus(VaskClientStatus::Connected);
    ISessionProjectorManager* manager = m_pProjectorManager.load();
    if (manager && manager->IsTRVManager())
        manager->ReportSessionStatus(ManagerStatus::Session);
    AnalyzeClientResolution(&command);

    int result = StartKeepAlive();
    if (result != 0) {
        ControllerLog(L"%ls. %ld StartKeepAlive nRet=%d", LOG_AT(kAnalyze), result);
        return result;
    }
    result = StartPCon(m_bPconIdentifier.load());
    if (result != 0) {
        ControllerLog(L"%ls. %ld StartPCon nRet=%d", LOG_AT(kAnalyze), result);
        return result;
    }
    // When server control is supported, the session waits in Pause for a server-control message.
    // Otherwise it starts Sending at once.
    SteerSessionStatus(m_bSupportedServerControl.load() ? VaskClientStatus::Pause : VaskClientStatus::Sending);

    // A reconnect clears the retry flag and posts e_ReconnectSuccess. A first connect posts
    // e_ConnectSuccess with the shared PIN, copying at most the size of ucPinCode even when the
    // projector reports a longer length.
    if (m_reconnect.bRetryConnection.load()) {
        m_reconnect.bRetryConnection = false;
        if (projector)
            PostConnectNotice(e_ReconnectSuccess, 0, 0, 0);
    } else if (projector) {
        CONNECT_RETINFO info = MakeConnectRetInfo(e_ConnectSuccess, GetProjectorID(), 0, 0, 0);
        unsigned char pin[sizeof info.ucPinCode] = {};
        const unsigned int length = projector->GetSharedWBPinCode(pin);
        info.nPinCodeLength = std::min<unsigned int>(length, sizeof info.ucPinCode);
        std::memcpy(info.ucPinCode, pin, info.nPinCodeLength);
        CallbackMessage(e_ConnectSuccess, &info, static_cast<int>(kConnectRetInfoSize));
        std::memset(pin, 0, sizeof pin);
    }
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeFinishRestart(CEasyCommand&)
{
    ControllerLog(L"%ls. %ld e_cmd_finishrestart ", LOG_AT(kAnalyze));
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeDisconnectOrder(CEasyCommand& command)
{
    // Only the second form clears the forwarding stamp, so CheckVASKStatus cannot report a
    // time-out after it.
    if (command.GetVaskCommandID() == e_cmd_disconclient_second)
        m_ullStartFwdPenDataTime = 0;
    if (!m_pProjector.load())
        return 0;
    // A disconnect order without its block still ends the session: the
    // parser gives a bare 8 its fixed values, a bare 36 a zero block.
    const uint8_t* block = Block(command);
    // Category is bytes 4 to 7 and cause is bytes 8 to 11. Category 3 with cause 4 gives -405 and
    // any other pair gives -403. The notice carries both values.
    const int category = BlockInt(block, 4);
    const int cause = BlockInt(block, 8);
    const int code = category == 3 && cause == 4 ? kRetCodeDisconnectOrderSleep : kRetCodeDisconnectOrder;
    ControllerLog(L"%ls. %ld e_cmd_disconclient[code=%d, category%d, cause=%d]", LOG_AT(kAnalyze), code,
        category, cause);
    PostConnectNotice(e_ConnectFailed, code, category, cause);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeRefusal(CEasyCommand& command)
{
    // A refused connect posts -404 and a refused keyword posts -402. Both return 0.
    if (m_pProjector.load())
        PostConnectNotice(e_ConnectFailed,
                          command.GetVaskCommandID() == e_cmd_connect_refused ? kRetCodeConnectRefused
                                                                             : kRetCodeKeywordRefused,
                          0, 0);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeKeepAlive(CEasyCommand&)
{
    // This only refreshes the time of the projector's last keep-alive. Any time-out on it is
    // judged inside CKeepAlive.
    if (m_pKeepAlive)
        m_pKeepAlive->UpdateReceivePJKeepAliveTime();
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeProjectorControl(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    if (m_pProjector.load())
        PostShortNotice(e_ProjectorCommand, 5, BlockInt(Block(command), 4) == 280 ? 0 : 1);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeServerControl(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    // Control 0 moves to Sending with value 2. Control 1 moves to Pause with value 3. Any other
    // control keeps the status but still posts value 3.
    const int control = BlockInt(Block(command), 4);
    ControllerLog(L"%ls. %ld servercontrol.command=%d ", LOG_AT(kAnalyze), control);
    uint32_t value = 3;
    if (control == 0) {
        SteerSessionStatus(VaskClientStatus::Sending);
        value = 2;
    } else if (control == 1) {
        SteerSessionStatus(VaskClientStatus::Pause);
    }
    if (m_pProjector.load())
        PostShortNotice(e_ProjectorCommand, 5, value);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeMovieState(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_vsfstate). projectorID=%d.", LOG_AT(kAnalyze),
        GetProjectorID());
    const uint8_t* block = Block(command);
    // Byte 4 fills the top eight bits, byte 5 the next eight, and the two bytes at offset 6 the
    // low sixteen. For example, bytes 4 = 1 and 5 = 0 with 1 at offset 6 give 0x01000001.
    const uint32_t value = static_cast<uint32_t>(block[4]) << 24 | static_cast<uint32_t>(block[5]) << 16 |
                           BlockU16(block, 6);
    ISessionProjector* projector = m_pProjector.load();
    if (!projector)
        return 0;
    // While the projector waits for the movie to end, no notice is posted. Only byte 4 = 1
    // together with 1 at offset 6 clears the wait, and every other state is dropped.
    if (projector->CheckEndMovieWaitFlag()) {
        if (block[4] == 1 && BlockU16(block, 6) == 1)
            projector->SetEndMovieWaitFlag(false);
    } else {
        PostShortNotice(e_MovieSendingStatus, 0, value);
    }
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeClientResolutionList(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    const uint8_t* block = Block(command);
    // The count is byte 4 and the ids start at byte 5. A larger count, such as 200, is cut to
    // kMaxResolutionIds so the copy stays inside the block.
    int count = block[4];
    if (count > kMaxResolutionIds) {
        ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_client_resolution_list). count %d clamped to %d",
            LOG_AT(kAnalyze), count, kMaxResolutionIds);
        count = kMaxResolutionIds;
    }
    unsigned char ids[kMaxResolutionIds] = {};
    std::memcpy(ids, block + 5, static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_client_resolution_list). projectorID=%d. resolit[%d/%d]=%d.",
                      LOG_AT(kAnalyze), GetProjectorID(), i, count, static_cast<int>(ids[i]));
    if (ISessionProjector* projector = m_pProjector.load())
        projector->NotifyClientResolutionList(ids, count);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeAcceptClientResolution(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    const unsigned char accepted = Block(command)[4];
    ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_accept_client_resolution). projectorID=%d. accepted reso=%d.",
                  LOG_AT(kAnalyze), GetProjectorID(), static_cast<int>(accepted));
    if (ISessionProjector* projector = m_pProjector.load()) {
        // Acceptance pauses the session and posts the same kind-5, value-3 notice as a
        // server-control pause, then passes the accepted id to the projector.
        SteerSessionStatus(VaskClientStatus::Pause);
        PostShortNotice(e_ProjectorCommand, 5, 3);
        projector->NotifyAcceptClientResolution(accepted);
    }
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeRejectClientResolution(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    const uint8_t* block = Block(command);
    // The rejected id is byte 12, after the category int at 4 and the cause int at 8.
    const unsigned char rejected = block[12];
    const int category = BlockInt(block, 4);
    const int cause = BlockInt(block, 8);
    ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_reject_client_resolution). projectorID=%d. reject reso.(category=%d, "
        L"cause=%d, reso=%d).", LOG_AT(kAnalyze), GetProjectorID(), category, cause, static_cast<int>(rejected));
    if (ISessionProjector* projector = m_pProjector.load())
        projector->NotifyRejectClientResolution(rejected, category, cause);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeChosenClientResolution(CEasyCommand& command)
{
    if (LacksBlock(command))
        return kMissingBlock;
    const unsigned char chosen = Block(command)[4];
    ControllerLog(L"%ls. %ld AnalyzeVaskData(e_cmd_client_resolution). projectorID=%d. change to reso=%d.",
        LOG_AT(kAnalyze), GetProjectorID(), static_cast<int>(chosen));
    if (ISessionProjector* projector = m_pProjector.load())
        projector->NotifyClientResolution(chosen);
    return 0;
}

int CVaskProjectionClientNetwork::AnalyzeAcceptPenForwarding(CEasyCommand& command)
{
    ControllerLog(L"%ls. %ld e_cmd_accept_start_fwd_pen_data", LOG_AT(kAnalyze));
    // The stamp is cleared first, so the forwarding time-out cannot fire even when StartFwFCN
    // later fails. That failure returns only -2; its own code is logged inside StartFwFCN.
    m_ullStartFwdPenDataTime = 0;
    ApplyFCNParams(command);
    ISessionProjector* projector = m_pProjector.load();
    if (projector && projector->IsAllowFCN()) {
        ControllerLog(L"%ls. %ld Run StartFwFCN", LOG_AT(kAnalyze));
        if (StartFwFCN() != 0)
            return -2;
    }
    return 0;
}

CVaskProjectionClientNetwork::CommonHandler CVaskProjectionClientNetwork::FindCommonHandler(uint32_t id)
{
    using Self = CVaskProjectionClientNetwork;
    // Each id has one handler. Both disconnect ids share one, and so do both refusal ids. The
    // static_assert rejects a duplicate id at compile time. Ids not listed find no handler, and
    // AnalyzeVaskData returns 0 for them.
    static constexpr command_table::Entry<CommonHandler> kHandlers[] = {
        {e_cmd_connect_reply, &Self::AnalyzeConnectReply},
        {e_cmd_finishrestart, &Self::AnalyzeFinishRestart},
        {e_cmd_disconclient, &Self::AnalyzeDisconnectOrder},
        {e_cmd_disconclient_second, &Self::AnalyzeDisconnectOrder},
        {e_cmd_connect_refused, &Self::AnalyzeRefusal},
        {e_cmd_keyword_refused, &Self::AnalyzeRefusal},
        {e_cmd_keepalive, &Self::AnalyzeKeepAlive},
        {e_cmd_projector_control, &Self::AnalyzeProjectorControl},
        {e_cmd_server_control, &Self::AnalyzeServerControl},
        {e_cmd_vsfstate, &Self::AnalyzeMovieState},
        {e_cmd_client_resolution_list, &Self::AnalyzeClientResolutionList},
        {e_cmd_accept_client_resolution, &Self::AnalyzeAcceptClientResolution},
        {e_cmd_reject_client_resolution, &Self::AnalyzeRejectClientResolution},
        {e_cmd_client_resolution, &Self::AnalyzeChosenClientResolution},
        {e_cmd_accept_start_fwd_pen_data, &Self::AnalyzeAcceptPenForwarding},
    };
    static_assert(command_table::IdsAreDistinct(kHandlers));
    return command_table::Find(kHandlers, id);
}

int CVaskProjectionClientNetwork::AnalyzeVaskData(unsigned char* data, int length, bool)
{
    ControllerLog(L"%ls. %ld", LOG_AT(kAnalyze));
    // The parsed command is deleted through unique_ptr when analysis returns. A parse failure
    // gives -2, and the third parameter is ignored.
    std::unique_ptr<CEasyCommand> command(CEasyCommand::ParseReceivedCommand(data, length));
    if (!command) {
        ControllerLog(L"%ls. %ld", LOG_AT(kAnalyze));
        return -2;
    }
    const uint32_t id = command->GetVaskCommandID();
    ControllerLog(L"%ls. %ld got command=%ld ", LOG_AT(kAnalyze), static_cast<long>(id));
    const CommonHandler handler = FindCommonHandler(id);
    return handler ? (this->*handler)(*command) : 0;
}
